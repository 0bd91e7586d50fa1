#include "config/editorframe.h"

#include "config/grouptree.h"
#include "config/storetablemodel.h"

#include <QDataWidgetMapper>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QSqlTableModel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mossgrove {

QSqlTableModel* MakeEditorModel(QObject* owner, const QSqlDatabase& db)
{
    auto* model = new StoreTableModel(owner, db); // yes/no values stored as 1/0 on every store
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    return model;
}

QDataWidgetMapper* MakeEditorMapper(QObject* owner)
{
    auto* mapper = new QDataWidgetMapper(owner);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    return mapper;
}

void BindEditorTree(GroupTree* tree, const QString& objectName, const QSqlDatabase& db, QSqlTableModel* model)
{
    tree->setObjectName(objectName);
    tree->setDatabase(db);
    tree->setEditorModel(model);
}

QPushButton* MakeNewRowButton(QWidget* owner, GroupTree* tree, const QString& caption)
{
    auto* button = new QPushButton(caption, owner);
    button->setObjectName(QStringLiteral("Btn_new"));
    QObject::connect(button, &QPushButton::clicked, tree, [tree] { tree->addRow(); });
    return button;
}

QWidget* MakeTreePane(QWidget* owner, GroupTree* tree, const QString& note, QPushButton* newButton)
{
    auto* pane = new QWidget(owner);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree, 1);
    if (!note.isEmpty()) {
        auto* label = new QLabel(note, pane);
        label->setStyleSheet(QStringLiteral("color: gray"));
        layout->addWidget(label);
    }
    if (newButton)
        layout->addWidget(newButton);
    return pane;
}

EditorHeader MakeEditorHeader(QWidget* owner, const QString& tabsName)
{
    EditorHeader header;
    header.name = new QLabel(owner);
    header.name->setObjectName(QStringLiteral("DBText_name"));
    header.name->setStyleSheet(QStringLiteral("color: blue; font-weight: bold"));
    header.tabs = new QTabWidget(owner);
    header.tabs->setObjectName(tabsName);
    return header;
}

QWidget* MakeDetailsPane(QWidget* owner, const EditorHeader& header)
{
    auto* details = new QWidget(owner);
    auto* layout = new QVBoxLayout(details);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header.name);
    layout->addWidget(header.tabs, 1);
    return details;
}

QSplitter* MakeEditorSplitter(QWidget* owner, QWidget* left, QWidget* details, const QList<int>& sizes)
{
    auto* splitter = new QSplitter(Qt::Horizontal, owner);
    splitter->addWidget(left);
    splitter->addWidget(details);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    splitter->setSizes(sizes);
    return splitter;
}

EditorButtons MakeEditorButtons(QWidget* owner, bool applyEnabled)
{
    EditorButtons b;
    b.ok = new QPushButton(QStringLiteral("确定"), owner);
    b.ok->setObjectName(QStringLiteral("Btn_ok"));
    b.apply = new QPushButton(QStringLiteral("应用"), owner);
    b.apply->setObjectName(QStringLiteral("Btn_apply"));
    b.apply->setEnabled(applyEnabled);
    b.cancel = new QPushButton(QStringLiteral("取消"), owner);
    b.cancel->setObjectName(QStringLiteral("Btn_cancel"));
    b.row = new QHBoxLayout;
    b.row->addStretch(1);
    b.row->addWidget(b.ok);
    b.row->addWidget(b.apply);
    b.row->addWidget(b.cancel);
    return b;
}

void LayOutEditor(QDialog* dialog, QWidget* body, QHBoxLayout* buttons)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(body, 1);
    layout->addLayout(buttons);
}

int EditorFrameMembers::submitAndShowAgain(const QString& shownId, bool& showing)
{
    m_model->submitAll();
    const int row = m_tree->modelRow(shownId);
    if (row >= 0) {
        showing = true;
        m_mapper->setCurrentIndex(row);
        showing = false;
    }
    return row;
}

} // namespace mossgrove

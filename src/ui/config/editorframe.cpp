/*
 * Shared parts for the record editor dialogs. Free functions build the tree pane, the header, the
 * details pane, the splitter and the 确定/应用/取消 row. `EditorFrame` ties a group tree and the bound
 * controls to one SQL table model through a `QDataWidgetMapper`. Setup order matters: `setUpModel`
 * creates the model and mapper, `setUpTree` hands that model to the tree, and `bindColumns` maps
 * and watches every entry of `m_bindings`. Edits stay in the model until `submitAll`, and the
 * apply button follows unsaved changes.
 */
#include "config/editorframe.h"

#include "config/frm_pz_post_fields.h"
#include "config/grouptree.h"
#include "config/prompts.h"
#include "config/radiochoice.h"
#include "config/storetablemodel.h"
#include "config/widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDataWidgetMapper>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlError>
#include <QSqlTableModel>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace mossgrove {

QPushButton* MakeNewRowButton(QWidget* owner, GroupTree* tree, const QString& caption)
{
    auto* button = new QPushButton(caption, owner);
    button->setObjectName(QStringLiteral("Btn_new"));
    // The connection's context is the tree, so the click is dropped once the tree is gone.
    QObject::connect(button, &QPushButton::clicked, tree, [tree] { tree->addRow(); });
    return button;
}

QWidget* MakeTreePane(QWidget* owner, GroupTree* tree, const QString& note,
                      const QList<QPushButton*>& buttons)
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
    if (!buttons.isEmpty()) {
        auto* row = new QHBoxLayout;
        for (QPushButton* button : buttons) {
            button->setAutoDefault(false); // Enter in the editor means 确定, not a tree button
            row->addWidget(button);
        }
        layout->addLayout(row);
    }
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

EditorFrame::EditorFrame(QWidget* parent) : QDialog(parent) {}

void EditorFrame::setUpModel(const QSqlDatabase& db, QAbstractItemDelegate* delegate)
{
    auto* model = new StoreTableModel(this, db); // yes/no values stored as 1/0 on every store
    // With manual submit on both model and mapper, edits reach the database only through
    // `submitAll`.
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    m_model = model;
    m_mapper = new QDataWidgetMapper(this);
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    m_mapper->setItemDelegate(delegate);
    // The mapper takes ownership of the delegate, so the delegate is deleted with the mapper.
    delegate->setParent(m_mapper);
}

void EditorFrame::setUpTree(GroupTree* tree, const QString& objectName, const QSqlDatabase& db)
{
    m_tree = tree;
    tree->setObjectName(objectName);
    tree->setDatabase(db);
    // `setUpModel` must already have run, or the tree receives a null model.
    tree->setEditorModel(m_model);
    connect(tree, &GroupTree::blankRowAdded, this, &EditorFrame::fillNewRow);
}

void EditorFrame::setButtons(const EditorButtons& buttons)
{
    m_ok = buttons.ok;
    m_apply = buttons.apply;
    m_cancel = buttons.cancel;
    // An apply button created enabled stays enabled for good: `markSaved` never turns it off.
    m_alwaysApply = m_apply->isEnabled();
}

void EditorFrame::bindColumns()
{
    m_mapper->setModel(m_model);
    for (const auto& [control, name] : m_bindings) {
        // `fieldIndex` gives -1 for a name the table lacks, which leaves that control without a
        // usable mapping.
        m_mapper->addMapping(control, column(name));
        watch(control);
    }
}

void EditorFrame::watch(QWidget* control)
{
    // `m_showing` is set while the code itself loads values into controls, so those signals do not
    // count as edits.
    const auto changed = [this] {
        if (!m_showing)
            markChanged();
    };
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        connect(spin, &QSpinBox::valueChanged, this, changed);
    else if (auto* real = qobject_cast<QDoubleSpinBox*>(control))
        connect(real, &QDoubleSpinBox::valueChanged, this, changed);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        connect(button, &QAbstractButton::toggled, this, changed);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        connect(combo, &QComboBox::currentIndexChanged, this, changed);
        // An editable combo can change its text without changing its index, so both signals are
        // watched.
        if (combo->isEditable())
            connect(combo, &QComboBox::editTextChanged, this, changed);
    } else if (auto* line = qobject_cast<QLineEdit*>(control))
        connect(line, &QLineEdit::textEdited, this, changed);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(control))
        connect(text, &QPlainTextEdit::textChanged, this, changed);
    else if (auto* time = qobject_cast<QTimeEdit*>(control))
        connect(time, &QTimeEdit::timeChanged, this, changed);
    else if (auto* radios = qobject_cast<RadioValueGroup*>(control))
        connect(radios, &RadioValueGroup::valueChanged, this, changed);
    else if (auto* choice = qobject_cast<RadioChoice*>(control))
        connect(choice, &RadioChoice::valueChanged, this, changed);
}

void EditorFrame::markChanged()
{
    if (m_apply)
        m_apply->setEnabled(true);
}

void EditorFrame::markSaved()
{
    if (m_apply && !m_alwaysApply)
        m_apply->setEnabled(false);
}

int EditorFrame::column(const char* name) const
{
    return m_model->fieldIndex(QLatin1String(name));
}

bool EditorFrame::submitChecked()
{
    if (m_model->submitAll())
        return true;
    UiPrompts().message(this, QStringLiteral("错误"),
                        QStringLiteral("保存失败：") + m_model->lastError().text(), Prompts::Icon::Critical);
    return false;
}

int EditorFrame::submitAndShowAgain(const QString& shownId, bool* failed)
{
    // The row is looked up again by id after the submit rather than reused; -1 means the id was
    // not found and the mapper stays where it was.
    const bool saved = submitChecked();
    if (failed)
        *failed = !saved;
    const int row = m_tree->modelRow(shownId);
    if (row >= 0) {
        // Moving the mapper rewrites every bound control, so the flag keeps that from enabling
        // apply.
        m_showing = true;
        m_mapper->setCurrentIndex(row);
        m_showing = false;
    }
    return row;
}

bool EditorFrame::submitShown(const QString& shownId, int& row)
{
    bool failed = false;
    row = submitAndShowAgain(shownId, &failed);
    if (!failed)
        markSaved();
    return !failed;
}

bool EditorFrame::hasUnsavedChanges()
{
    // Pending edits in the shown controls are pushed into the model first; otherwise `isDirty`
    // would miss them.
    commitCurrent();
    return m_model->isDirty() || hasOwnUnsavedEdits();
}

void EditorFrame::reject()
{
    // A hidden dialog, or one with nothing unsaved, closes at once without asking.
    if (!isVisible() || !hasUnsavedChanges())
        return QDialog::reject();
    // 保存 is the editor's 确定: checks, saves and closes, or stays to show what is wrong.
    CloseAskingToSave(this, [this] { accept(); });
}

void EditorFrame::fillNewRow(const QString& rowId)
{
    // The tree wrote the row and read the model again, so nothing else is pending here.
    int row = m_tree->modelRow(rowId);
    if (row < 0)
        return;
    // Defaults go into the model first; the bound controls then show them, and anything they hold
    // in a different stored form is written back before the submit.
    for (const auto& [name, value] : newRowDefaults())
        m_model->setData(m_model->index(row, column(name)), value);
    showRow(rowId);
    commitShownValues(row);
    commitShownExtras(row);
    commitCurrent();
    submitAndShowAgain(rowId);
}

void EditorFrame::commitShownValues(int row)
{
    for (const auto& [control, name] : m_bindings) {
        const QVariant shown = StoredForm(control);
        const QModelIndex index = m_model->index(row, column(name));
        const QVariant stored = m_model->data(index, Qt::EditRole);
        // Only invalid shown values are skipped; values are compared as text, so stored 1 and
        // shown "1" count as equal and are not rewritten.
        if (shown.isValid() && (stored.isNull() || stored.toString() != shown.toString()))
            m_model->setData(index, shown);
    }
}

} // namespace mossgrove

#include "config/rulepicker.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace mossgrove {

namespace {
constexpr int kRuleIdRole = Qt::UserRole;
}

RulePicker::RulePicker(GroupKind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_text = new QLineEdit(this);
    m_text->setReadOnly(true);
    m_drop = new QToolButton(this);
    m_drop->setArrowType(Qt::DownArrow);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_drop);
    setFocusProxy(m_text);

    m_tree = new QTreeWidget(this);
    m_tree->setWindowFlags(Qt::Popup);
    m_tree->setHeaderHidden(true);
    m_tree->setObjectName(QStringLiteral("popup"));
    connect(m_drop, &QToolButton::clicked, this, &RulePicker::showPopup);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (!item->parent())
            return; // a group: keep the list open
        hidePopup();
        choose(item->data(0, kRuleIdRole).toString());
    });
}

void RulePicker::load(const QSqlDatabase& db)
{
    m_tree->clear();
    for (const RowGroup& group : LoadRowGroups(db, m_kind)) {
        if (group.rows.isEmpty())
            continue;
        auto* groupItem = new QTreeWidgetItem(QStringList{group.name});
        groupItem->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        groupItem->setFlags(Qt::ItemIsEnabled);
        for (const GroupedRow& rule : group.rows) {
            auto* item = new QTreeWidgetItem(QStringList{rule.name});
            item->setData(0, kRuleIdRole, rule.id);
            item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
            groupItem->addChild(item);
        }
        m_tree->addTopLevelItem(groupItem);
    }
    m_tree->expandAll();
    setRuleId(m_id);
}

QTreeWidgetItem* RulePicker::findRule(const QString& id) const
{
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_tree->topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r) {
            if (group->child(r)->data(0, kRuleIdRole).toString() == id)
                return group->child(r);
        }
    }
    return nullptr;
}

void RulePicker::setRuleId(const QString& id)
{
    m_id = id;
    QTreeWidgetItem* item = id.isEmpty() ? nullptr : findRule(id);
    m_text->setText(item ? item->text(0) : QString());
    m_tree->setCurrentItem(item);
}

QString RulePicker::ruleName() const
{
    return m_text->text();
}

void RulePicker::choose(const QString& id)
{
    setRuleId(id);
    emit chosen(id);
}

void RulePicker::showPopup()
{
    m_tree->setMinimumWidth(width());
    m_tree->resize(width(), 260);
    m_tree->move(mapToGlobal(QPoint(0, height())));
    m_tree->show();
    m_tree->setFocus();
}

void RulePicker::hidePopup()
{
    m_tree->hide();
}

} // namespace mossgrove

#include "config/rulepicker.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace mossgrove {

namespace {

constexpr int kRuleIdRole = Qt::UserRole;
constexpr int kEmptyLineRole = Qt::UserRole + 1;

// The drop-down list. A press outside a popup is sent to the popup itself, and a scroll
// area drops mouse events sent to itself rather than to its viewport, so the list never
// closed on a click outside; an item view keeps Escape for itself too. Both are handled
// here; without them an empty list could not be closed at all.
class PickerPopup : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (!rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                hide();
                return true;
            }
        }
        return QTreeWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            hide();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }
};

// What the empty list says: which rules are missing and where they are made.
QString emptyLine(GroupKind kind)
{
    switch (kind) {
    case GroupKind::Cj:
        return QStringLiteral("还没有采集规则，请先在“采集配置”中新建规则");
    case GroupKind::Key:
        return QStringLiteral("还没有中间规则，请先在“中间配置”中新建规则");
    case GroupKind::Post:
        return QStringLiteral("还没有发布规则，请先在“发布配置”中新建规则");
    case GroupKind::Plan:
        break;
    }
    return QStringLiteral("还没有方案，请先在“方案设定”中新建方案");
}

} // namespace

RulePicker::RulePicker(GroupKind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_text = new QLineEdit(this);
    m_text->setReadOnly(true);
    m_drop = new QToolButton(this);
    m_drop->setObjectName(QStringLiteral("Btn_drop"));
    m_drop->setArrowType(Qt::DownArrow);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_drop);
    setFocusProxy(m_text);

    m_tree = new PickerPopup(this);
    m_tree->setWindowFlags(Qt::Popup);
    // A click on the drop button while the list is open only closes it.
    m_tree->setAttribute(Qt::WA_NoMouseReplay);
    m_tree->setHeaderHidden(true);
    m_tree->setObjectName(QStringLiteral("popup"));
    connect(m_drop, &QToolButton::clicked, this, &RulePicker::showPopup);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item->data(0, kEmptyLineRole).toBool()) {
            hidePopup();
            return;
        }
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
    if (m_tree->topLevelItemCount() == 0) {
        auto* line = new QTreeWidgetItem(QStringList{emptyLine(m_kind)});
        line->setData(0, kEmptyLineRole, true);
        line->setFlags(Qt::ItemIsEnabled);
        line->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        m_tree->addTopLevelItem(line);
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
    // Wide enough for the line an empty list shows (with room for the indentation).
    QTreeWidgetItem* first = m_tree->topLevelItem(0);
    const bool empty = first && first->data(0, kEmptyLineRole).toBool();
    const int wanted = empty ? m_tree->fontMetrics().horizontalAdvance(first->text(0)) +
                                   m_tree->indentation() + 2 * m_tree->frameWidth() + 16
                             : 0;
    m_tree->setMinimumWidth(qMax(width(), wanted));
    m_tree->resize(qMax(width(), wanted), 260);
    m_tree->move(mapToGlobal(QPoint(0, height())));
    m_tree->show();
    m_tree->setFocus();
}

void RulePicker::hidePopup()
{
    m_tree->hide();
}

} // namespace mossgrove

/*
 * Fills and drives the plan tree. load rebuilds it from LoadPlanGroups, and the lookup helpers
 * walk its two levels of group and plan items. onItemChanged compares each item's check state with
 * the one stored under kSeenStateRole, which separates ticks from other edits. It emits
 * planChecked only while the m_quiet counter is zero, and quietly() raises that counter around
 * every change the program makes itself. Selection changes pass the same filter on the way to
 * planSelected. Double-clicks and the context menu emit editPlanRequested, but only for plan
 * nodes.
 */
#include "main/plantree.h"

#include "base/log.h"
#include "run/planlist.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSqlQuery>
#include <algorithm>

namespace mossgrove {

namespace {

// Item data: the plan id ("0" on a group node), the group id, and the check state last
// seen, which tells a real tick from any other change of the item.
constexpr int kPlanIdRole = Qt::UserRole;
constexpr int kGroupIdRole = Qt::UserRole + 1;
constexpr int kSeenStateRole = Qt::UserRole + 2;

// Plans are the only items with a parent: groups are top level, and null counts as neither.
bool isPlanNode(const QTreeWidgetItem* item)
{
    return item && item->parent();
}

} // namespace

PlanTree::PlanTree(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("CT_work"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(true);
    connect(this, &QTreeWidget::itemChanged, this, &PlanTree::onItemChanged);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentItemChanged(current); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (isPlanNode(item))
            emit editPlanRequested(item->data(0, kPlanIdRole).toString());
    });
}

// m_quiet is a counter rather than a flag, so a quiet change made inside another stays quiet until
// the outer one ends.
template <typename F> void PlanTree::quietly(F&& change)
{
    ++m_quiet;
    change();
    --m_quiet;
}

void PlanTree::load(const QSqlDatabase& db)
{
    QString error;
    // A read error is logged, but the tree is still rebuilt from whatever groups came back.
    const QList<PlanGroup> groups = LoadPlanGroups(db, &error);
    if (!error.isEmpty())
        LogLine(Pane::Info, QStringLiteral("错误：读取方案失败：") + error, LogColour::Red);
    quietly([&] {
        clear();
        for (const PlanGroup& group : groups) {
            auto* groupItem = new QTreeWidgetItem(QStringList{group.name});
            groupItem->setData(0, kPlanIdRole, QStringLiteral("0"));
            groupItem->setData(0, kGroupIdRole, group.id);
            // With auto-tristate, the group's tick follows its children, and ticking the group
            // ticks them all. Each of those child changes arrives at onItemChanged.
            groupItem->setFlags(groupItem->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
            for (const PlanEntry& plan : group.plans) {
                auto* planItem = new QTreeWidgetItem(QStringList{plan.name});
                planItem->setData(0, kPlanIdRole, plan.id);
                planItem->setData(0, kGroupIdRole, group.id);
                planItem->setFlags(planItem->flags() | Qt::ItemIsUserCheckable);
                planItem->setCheckState(0, Qt::Unchecked);
                // Storing Unchecked as the seen state gives onItemChanged a starting point for its
                // first comparison.
                planItem->setData(0, kSeenStateRole, int(Qt::Unchecked));
                groupItem->addChild(planItem);
            }
            // This is read after the children are added, because an auto-tristate group takes its
            // state from them.
            groupItem->setData(0, kSeenStateRole, int(groupItem->checkState(0)));
            addTopLevelItem(groupItem);
        }
        expandAll(); // the plans are what the user picks from
    });
}

void PlanTree::reloadKeepingTicks(const QSqlDatabase& db)
{
    // Ids are collected before load clears the tree. setPlanChecked then skips any id whose plan
    // is gone, because planItem returns null for it.
    const QStringList ticked = checkedPlanIds();
    load(db);
    for (const QString& id : ticked)
        setPlanChecked(id, true);
}

QStringList PlanTree::planIds() const
{
    QStringList ids;
    for (int g = 0; g < topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = topLevelItem(g);
        for (int p = 0; p < group->childCount(); ++p)
            ids << group->child(p)->data(0, kPlanIdRole).toString();
    }
    return ids;
}

QStringList PlanTree::checkedPlanIds() const
{
    QStringList ids;
    for (const QString& id : planIds()) {
        if (isPlanChecked(id))
            ids << id;
    }
    return ids;
}

QTreeWidgetItem* PlanTree::planItem(const QString& planId) const
{
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = topLevelItem(g);
        for (int p = 0; p < group->childCount(); ++p) {
            if (group->child(p)->data(0, kPlanIdRole).toString() == planId)
                return group->child(p);
        }
    }
    return nullptr;
}

bool PlanTree::isPlanChecked(const QString& planId) const
{
    const QTreeWidgetItem* item = planItem(planId);
    // An id that matches no plan reads as unticked.
    return item && item->checkState(0) == Qt::Checked;
}

void PlanTree::setPlanChecked(const QString& planId, bool checked)
{
    if (QTreeWidgetItem* item = planItem(planId))
        quietly([&] { item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked); });
}

QString PlanTree::selectedPlanId() const
{
    // A group node, or no current item at all, gives an empty id.
    const QTreeWidgetItem* item = currentItem();
    return isPlanNode(item) ? item->data(0, kPlanIdRole).toString() : QString();
}

void PlanTree::selectFirstNode()
{
    // On an empty tree topLevelItem(0) is null, and the current item is cleared.
    quietly([&] { setCurrentItem(topLevelItem(0)); });
}

void PlanTree::showCurrentPlan(const QString& planId)
{
    quietly([&] {
        for (int g = 0; g < topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = topLevelItem(g);
            for (int p = 0; p < group->childCount(); ++p) {
                QTreeWidgetItem* item = group->child(p);
                // An empty id matches no plan, so every plan goes back to the default colour. The
                // recolouring fires itemChanged, which the seen-state check discards.
                const bool current = !planId.isEmpty() && item->data(0, kPlanIdRole).toString() == planId;
                item->setForeground(0, current ? QBrush(Qt::red) : QBrush());
            }
        }
    });
}

void PlanTree::checkAll(bool checked)
{
    // Each plan is ticked as if by hand, so each one is checked before it may run.
    for (const QString& id : planIds()) {
        // Unlike setPlanChecked, this is not quiet. A plan already in the requested state produces
        // no planChecked, because its seen state already matches.
        if (QTreeWidgetItem* item = planItem(id))
            item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

void PlanTree::onItemChanged(QTreeWidgetItem* item, int column)
{
    if (column != 0)
        return;
    const int state = item->checkState(0);
    // For example, recolouring a ticked plan fires itemChanged with Checked while the seen state
    // is also Checked, so the slot returns here.
    if (item->data(0, kSeenStateRole).toInt() == state)
        return; // a change of text or colour, not of the tick
    {
        // The blocker stops the seen-state update from emitting itemChanged again, to this slot or
        // to any other listener.
        QSignalBlocker block(this);
        item->setData(0, kSeenStateRole, state);
    }
    // A group tick is never reported itself. Its auto-tristate children change and each one
    // reports separately. Expanding the group shows the plans whose ticks changed.
    if (!isPlanNode(item)) {
        item->setExpanded(true);
        return;
    }
    // Ticks the program makes inside quietly() still update the seen state above, but they are not
    // reported.
    if (m_quiet == 0)
        emit planChecked(item->data(0, kPlanIdRole).toString(), state == Qt::Checked);
}

void PlanTree::onCurrentItemChanged(QTreeWidgetItem* current)
{
    if (m_quiet == 0 && isPlanNode(current))
        emit planSelected(current->data(0, kPlanIdRole).toString());
}

void PlanTree::contextMenuEvent(QContextMenuEvent* event)
{
    // event->pos() is in the tree's own coordinates, while itemAt expects viewport coordinates,
    // which are offset by the frame.
    QTreeWidgetItem* item = itemAt(viewport()->mapFrom(this, event->pos()));
    QMenu menu(this);
    // Over a group node or empty space, the menu offers only the tick and expand commands.
    if (isPlanNode(item)) {
        const QString planId = item->data(0, kPlanIdRole).toString();
        connect(menu.addAction(QStringLiteral("编辑方案")), &QAction::triggered, this,
                [this, planId] { emit editPlanRequested(planId); });
        menu.addSeparator();
    }
    connect(menu.addAction(QStringLiteral("全部选中")), &QAction::triggered, this,
            [this] { checkAll(true); });
    connect(menu.addAction(QStringLiteral("全部取消")), &QAction::triggered, this,
            [this] { checkAll(false); });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("展开全部")), &QAction::triggered, this, &QTreeWidget::expandAll);
    connect(menu.addAction(QStringLiteral("折叠全部")), &QAction::triggered, this, &QTreeWidget::collapseAll);
    // exec blocks until the menu closes, so the menu and the lambdas connected to it stay alive
    // while a command runs.
    menu.exec(event->globalPos());
}

} // namespace mossgrove

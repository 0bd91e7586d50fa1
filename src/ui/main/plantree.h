#pragma once

#include <QSqlDatabase>
#include <QTreeWidget>

namespace mossgrove {

// The plan tree: one node per plan group, the group's plans below it, each with a check
// box. Only ticks the user makes are reported; ticks the program sets itself (saved
// selection, time windows, a plan that failed its checks) are not, so they never loop
// back into the checks.
class PlanTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit PlanTree(QWidget* parent = nullptr);

    // Reads the groups of type "plan" with their plans; names sorted within each level.
    void load(const QSqlDatabase& db);
    // Reads the plans again after they were edited; plans that still exist keep their
    // ticks (set quietly, as a restored selection is).
    void reloadKeepingTicks(const QSqlDatabase& db);

    QStringList planIds() const;
    QStringList checkedPlanIds() const;
    bool isPlanChecked(const QString& planId) const;
    void setPlanChecked(const QString& planId, bool checked);
    QString selectedPlanId() const;
    void selectFirstNode();
    void showCurrentPlan(const QString& planId);
    QTreeWidgetItem* planItem(const QString& planId) const;

    // The popup menu's commands.
    void checkAll(bool checked);

signals:
    void planChecked(const QString& planId, bool checked);
    void planSelected(const QString& planId);
    void editPlanRequested(const QString& planId);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onCurrentItemChanged(QTreeWidgetItem* current);
    template <typename F> void quietly(F&& change);

    int m_quiet = 0;
};

} // namespace mossgrove

#pragma once

#include "storage/groups.h"

#include <QSqlDatabase>
#include <QTreeWidget>
#include <functional>

class QSqlTableModel;

namespace mossgrove {

// The two-level tree of a configuration window: the groups of one kind at the first
// level, the rows of the kind's table below them. It adds, copies, renames, moves and
// deletes groups and rows, and keeps the editor's table model (manual submit, over the
// kind's table) in step: renames and deletions go into the model as pending edits,
// added and copied rows are written at once and the model is read again.
class GroupTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit GroupTree(GroupKind kind, QWidget* parent = nullptr);

    GroupKind kind() const { return m_kind; }
    void setDatabase(const QSqlDatabase& db) { m_db = db; }
    // The editor's model over the kind's table; not owned.
    void setEditorModel(QSqlTableModel* model) { m_model = model; }
    QSqlTableModel* editorModel() const { return m_model; }
    // The texts of the two row items of the popup menu ("添加方案", "复制方案").
    void setRowMenuTexts(const QString& add, const QString& copy);

    // Moves orphan rows into the kind's highest group, then reads the groups and rows.
    // Selects the row lastSelectedId, or else the last row read; true when a row is
    // selected.
    bool load(const QString& lastSelectedId);

    QString selectedRowId() const;   // empty unless a row node is selected
    QString selectedGroupId() const; // the selected group, or the selected row's group
    bool selectRow(const QString& rowId);
    QTreeWidgetItem* rowItem(const QString& rowId) const;
    QTreeWidgetItem* groupItem(const QString& groupId) const;
    QStringList rowIds() const;
    // The editor model's row holding that id, or -1.
    int modelRow(const QString& rowId) const;

    static bool isRowNode(const QTreeWidgetItem* item) { return item && item->parent(); }
    static QString rowIdOf(const QTreeWidgetItem* item);
    static QString groupIdOf(const QTreeWidgetItem* item);

    // The popup menu's operations; each returns the new or affected id, empty when it
    // did nothing. The new node is selected and its text opened for editing.
    QString addGroup();
    QString addRow();
    QString copyRow();
    bool deleteNode();
    // Moves a row into a group.
    bool moveRow(const QString& rowId, const QString& groupId);
    // Drag and drop: the selected row goes into the target group, or into the group of
    // the target row.
    bool dropSelectedOn(QTreeWidgetItem* target);
    void renameSelected();

    // Asked before a row is deleted; the editor confirms and removes what hangs on the
    // row. Without it rows are deleted at once.
    std::function<bool(const QString& rowId)> confirmRowDeletion;

signals:
    // A row node (rowId) or a group node (empty rowId) became the selected node.
    void rowSelected(const QString& rowId);
    // The editor model is about to be submitted and read again: commit open edits.
    void aboutToReload();
    void rowAdded(const QString& rowId); // added or copied
    // A row was added blank (not copied), is selected and shown: the editor gives it its
    // starting values.
    void blankRowAdded(const QString& rowId);
    void rowChanged(const QString& rowId); // renamed, or moved to another group
    void rowDeleted(const QString& rowId);
    void groupsChanged(); // a group was added, renamed or deleted

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTreeWidgetItem* makeGroupItem(const QString& id, const QString& name);
    QTreeWidgetItem* makeRowItem(const QString& id, const QString& name, const QString& groupId);
    void onItemChanged(QTreeWidgetItem* item, int column);
    bool nameUsedInTree(const QString& name, const QTreeWidgetItem* except, bool rows) const;
    QString uniqueRowName(const QString& wanted) const;
    bool reloadModel();
    void showNewRow(QTreeWidgetItem* group, const QString& id, const QString& name, bool blank);
    void sortTree();

    GroupKind m_kind;
    QSqlDatabase m_db;
    QSqlTableModel* m_model = nullptr;
    QString m_addText;
    QString m_copyText;
    int m_quiet = 0; // item changes made by the tree itself
};

} // namespace mossgrove

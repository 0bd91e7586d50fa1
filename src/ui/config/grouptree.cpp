/*
 * Shows the groups of one GroupKind as top-level nodes with their rows as children, and keeps the
 * database and the tree in step. load rebuilds everything from LoadRowGroups. Adding, copying,
 * moving and group edits write to the database through the storage helpers first and only then
 * change the tree, while row renames and row deletions go through m_model when one is set. Each
 * item stores its row id, group id and saved name in item data roles. m_quiet counts programmatic
 * changes in progress; while it is above zero, itemChanged is ignored and selection changes emit
 * no rowSelected.
 */
#include "config/grouptree.h"

#include "config/prompts.h"
#include "storage/grouprows.h"

#include <QApplication>
#include <QCollator>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLocale>
#include <QMenu>
#include <QSqlError>
#include <QSqlTableModel>
#include <QStyle>

namespace mossgrove {

namespace {

// Group items hold "0" here, and rowIdOf returns an empty string for anything that is not a row
// node.
constexpr int kRowIdRole = Qt::UserRole; // "0" on a group node
// A group item holds its own id; a row item holds the id of the group it sits in.
constexpr int kGroupIdRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2; // the name as stored, to undo a refused rename

// Both levels sort by name the way the loading code does.
class NodeItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Compares the shown text of column 0 with a Chinese collator that ignores case. The collator
    // is built once and shared by every comparison.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        static const QCollator collator = [] {
            QCollator c(QLocale(QLocale::Chinese, QLocale::China));
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        return collator.compare(text(0), other.text(0)) < 0;
    }
};

} // namespace

GroupTree::GroupTree(GroupKind kind, QWidget* parent) : QTreeWidget(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("CT_") + KindInfo(kind).type);
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts only from the edit key or an explicit editItem call, never from clicks.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    // InternalMove lets rows be dragged, but dropEvent below decides what a drop does.
    setDragDropMode(QAbstractItemView::InternalMove);
    const bool plans = kind == GroupKind::Plan;
    m_addText = plans ? QStringLiteral("添加方案") : QStringLiteral("添加规则");
    m_copyText = plans ? QStringLiteral("复制方案") : QStringLiteral("复制规则");
    connect(this, &QTreeWidget::itemChanged, this, &GroupTree::onItemChanged);
    // A group node reports an empty row id.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (m_quiet == 0 && current)
            emit rowSelected(isRowNode(current) ? rowIdOf(current) : QString());
    });
}

void GroupTree::setRowMenuTexts(const QString& add, const QString& copy)
{
    m_addText = add;
    m_copyText = copy;
}

// Returns empty for a null item and for group nodes.
QString GroupTree::rowIdOf(const QTreeWidgetItem* item)
{
    return isRowNode(item) ? item->data(0, kRowIdRole).toString() : QString();
}

// For a row this is its group's id, since rows carry that id in the same role.
QString GroupTree::groupIdOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kGroupIdRole).toString() : QString();
}

QTreeWidgetItem* GroupTree::makeGroupItem(const QString& id, const QString& name)
{
    auto* item = new NodeItem(QStringList{name});
    item->setData(0, kRowIdRole, QStringLiteral("0"));
    item->setData(0, kGroupIdRole, id);
    item->setData(0, kNameRole, name);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // Groups lack ItemIsDragEnabled, so only rows can be dragged; both kinds accept drops.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
    return item;
}

QTreeWidgetItem* GroupTree::makeRowItem(const QString& id, const QString& name, const QString& groupId)
{
    auto* item = new NodeItem(QStringList{name});
    item->setData(0, kRowIdRole, id);
    item->setData(0, kGroupIdRole, groupId);
    item->setData(0, kNameRole, name);
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                   Qt::ItemIsDropEnabled);
    return item;
}

// Calls MoveOrphanRows before reading, then rebuilds the tree with signals muted and drawing
// paused. The row to select is the one with lastSelectedId, else the last row read: with groups A
// (rows 1, 2) and B (row 3) and a missing id, row 3 is chosen. Selection happens after unmuting,
// so rowSelected fires once. With no rows at all, it emits an empty id and returns false.
bool GroupTree::load(const QString& lastSelectedId)
{
    MoveOrphanRows(m_db, m_kind);
    const QList<RowGroup> groups = LoadRowGroups(m_db, m_kind);
    QTreeWidgetItem* selected = nullptr;
    QTreeWidgetItem* lastRow = nullptr;
    ++m_quiet;
    setUpdatesEnabled(false);
    clear();
    for (const RowGroup& group : groups) {
        QTreeWidgetItem* groupItem = makeGroupItem(group.id, group.name);
        addTopLevelItem(groupItem);
        for (const GroupedRow& row : group.rows) {
            lastRow = makeRowItem(row.id, row.name, group.id);
            groupItem->addChild(lastRow);
            if (!lastSelectedId.isEmpty() && row.id == lastSelectedId)
                selected = lastRow;
        }
    }
    if (!selected)
        selected = lastRow;
    setUpdatesEnabled(true);
    --m_quiet;
    if (selected) {
        setCurrentItem(selected);
        scrollToItem(selected, QAbstractItemView::PositionAtTop);
    } else {
        emit rowSelected({});
    }
    return selected != nullptr;
}

QString GroupTree::selectedRowId() const
{
    return rowIdOf(currentItem());
}

QString GroupTree::selectedGroupId() const
{
    return groupIdOf(currentItem());
}

QTreeWidgetItem* GroupTree::rowItem(const QString& rowId) const
{
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r) {
            if (rowIdOf(group->child(r)) == rowId)
                return group->child(r);
        }
    }
    return nullptr;
}

QTreeWidgetItem* GroupTree::groupItem(const QString& groupId) const
{
    for (int g = 0; g < topLevelItemCount(); ++g) {
        if (groupIdOf(topLevelItem(g)) == groupId)
            return topLevelItem(g);
    }
    return nullptr;
}

QStringList GroupTree::rowIds() const
{
    QStringList ids;
    for (int g = 0; g < topLevelItemCount(); ++g) {
        for (int r = 0; r < topLevelItem(g)->childCount(); ++r)
            ids << rowIdOf(topLevelItem(g)->child(r));
    }
    return ids;
}

bool GroupTree::selectRow(const QString& rowId)
{
    QTreeWidgetItem* item = rowItem(rowId);
    if (item)
        setCurrentItem(item);
    return item != nullptr;
}

// Fetches all remaining rows first, since QSqlTableModel loads lazily and the id could lie beyond
// the part already fetched. Returns -1 without a model, for an empty id, or when no row's id
// column equals rowId.
int GroupTree::modelRow(const QString& rowId) const
{
    if (!m_model || rowId.isEmpty())
        return -1;
    while (m_model->canFetchMore())
        m_model->fetchMore();
    const int idColumn = m_model->fieldIndex(QStringLiteral("id"));
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->data(m_model->index(row, idColumn), Qt::EditRole).toString() == rowId)
            return row;
    }
    return -1;
}

// Muted so that item signals raised while sorting are ignored.
void GroupTree::sortTree()
{
    ++m_quiet;
    sortItems(0, Qt::AscendingOrder);
    --m_quiet;
}

// With rows false, only group names are compared; with rows true, the row names of every group
// are. The comparison uses the saved names, ignores case and skips except.
bool GroupTree::nameUsedInTree(const QString& name, const QTreeWidgetItem* except, bool rows) const
{
    for (int g = 0; g < topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = topLevelItem(g);
        if (!rows) {
            if (group != except &&
                group->data(0, kNameRole).toString().compare(name, Qt::CaseInsensitive) == 0)
                return true;
            continue;
        }
        for (int r = 0; r < group->childCount(); ++r) {
            const QTreeWidgetItem* row = group->child(r);
            if (row != except && row->data(0, kNameRole).toString().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QString GroupTree::uniqueRowName(const QString& wanted) const
{
    // Renames not saved yet count as taken as well.
    return UniqueRowName(m_db, m_kind, wanted,
                         [this](const QString& name) { return nameUsedInTree(name, nullptr, true); });
}

// Returns true when there is no model. Emits aboutToReload before saving, then re-reads the table;
// false means the save or the select failed.
bool GroupTree::reloadModel()
{
    if (!m_model)
        return true;
    emit aboutToReload();
    // Reading the table again would drop the pending edits, so they are saved first; when
    // the database refuses them nothing is added, and the edits stay pending.
    if (!m_model->submitAll()) {
        UiPrompts().message(this, QStringLiteral("错误"),
                            QStringLiteral("保存失败：") + m_model->lastError().text(),
                            Prompts::Icon::Critical);
        return false;
    }
    return m_model->select();
}

// Adds the row item without signals, re-sorts and selects it. It emits blankRowAdded only for new
// blank rows, then rowAdded, and opens the name for editing.
void GroupTree::showNewRow(QTreeWidgetItem* group, const QString& id, const QString& name, bool blank)
{
    QTreeWidgetItem* item = makeRowItem(id, name, groupIdOf(group));
    ++m_quiet;
    group->addChild(item);
    group->setExpanded(true);
    --m_quiet;
    sortTree();
    setCurrentItem(item);
    scrollToItem(item);
    if (blank)
        emit blankRowAdded(id);
    emit rowAdded(id);
    editItem(item);
}

// The database insert comes first; when it fails, no item is added and an empty id is returned.
QString GroupTree::addGroup()
{
    const QString name = UniqueGroupName(m_db, m_kind, QStringLiteral("新建分组"));
    QString id;
    if (!InsertGroup(m_db, m_kind, name, &id))
        return {};
    QTreeWidgetItem* item = makeGroupItem(id, name);
    ++m_quiet;
    addTopLevelItem(item);
    --m_quiet;
    sortTree();
    setCurrentItem(item);
    emit groupsChanged();
    editItem(item);
    return id;
}

// With a row selected, the new row goes into that row's group. Pending model edits are saved
// before the insert, and the model is re-read after it, so the model holds the new row before the
// signals go out.
QString GroupTree::addRow()
{
    QTreeWidgetItem* current = currentItem();
    if (!current) {
        Inform(this, QStringLiteral("请选择分组"));
        return {};
    }
    QTreeWidgetItem* group = isRowNode(current) ? current->parent() : current;
    group->setExpanded(true);
    const QString name = uniqueRowName(QStringLiteral("新建项"));
    if (!reloadModel())
        return {};
    QString id;
    if (!InsertGroupedRow(m_db, m_kind, name, groupIdOf(group).toLongLong(), &id))
        return {};
    if (m_model)
        m_model->select();
    showNewRow(group, id, name, true);
    return id;
}

// Copies the selected row in the database and gives the copy a unique name based on the source's
// shown text, or on 新建项 when that text is blank. The copy is then shown in the source's group.
QString GroupTree::copyRow()
{
    QTreeWidgetItem* source = currentItem();
    if (!isRowNode(source)) {
        Inform(this, QStringLiteral("请选择要复制的项"));
        return {};
    }
    if (!reloadModel())
        return {};
    // The copy gets its own name afterwards.
    QString id;
    if (!CopyGroupedRow(m_db, m_kind, rowIdOf(source).toLongLong(), &id))
        return {};
    const QString wanted = source->text(0).trimmed().isEmpty() ? QStringLiteral("新建项") : source->text(0);
    const QString name = uniqueRowName(wanted);
    RenameGroupedRow(m_db, m_kind, id.toLongLong(), name);
    if (m_model)
        m_model->select();
    showNewRow(source->parent(), id, name, false);
    return id;
}

// A row can be vetoed through confirmRowDeletion and is removed from m_model, if there is one. A
// group is refused while it has children; otherwise it is deleted in the database. The next
// selection is found before the item goes, and rowDeleted is emitted while the item still exists.
bool GroupTree::deleteNode()
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return false;
    const QString rowId = rowIdOf(item);
    if (isRowNode(item)) {
        if (confirmRowDeletion && !confirmRowDeletion(rowId))
            return false;
        if (m_model) {
            const int row = modelRow(rowId);
            if (row >= 0)
                m_model->removeRow(row);
        }
    } else {
        if (item->childCount() > 0) {
            Inform(this, QStringLiteral("该分组非空，不能删除"));
            return false;
        }
        DeleteGroup(m_db, groupIdOf(item).toLongLong());
        emit groupsChanged();
    }
    // The selection moves to the next node, or the previous one at the end.
    QTreeWidgetItem* next = isRowNode(item) ? item->parent()->child(item->parent()->indexOfChild(item) + 1)
                                            : topLevelItem(indexOfTopLevelItem(item) + 1);
    // child and topLevelItem give null past the end, so deleting the last row of a group selects
    // the row or group above it.
    if (!next)
        next = itemAbove(item);
    if (isRowNode(item))
        emit rowDeleted(rowId);
    // Muted so that deleting the current item raises no rowSelected for a passing selection.
    ++m_quiet;
    delete item;
    --m_quiet;
    if (next)
        setCurrentItem(next);
    else
        emit rowSelected({});
    return true;
}

// Returns false if the row or group is unknown, the row is already in that group, or the database
// move fails. The tree changes only after the database does, and the item's group id is updated so
// groupIdOf follows the move.
bool GroupTree::moveRow(const QString& rowId, const QString& groupId)
{
    QTreeWidgetItem* item = rowItem(rowId);
    QTreeWidgetItem* group = groupItem(groupId);
    if (!item || !group || item->parent() == group)
        return false;
    if (!MoveGroupedRow(m_db, m_kind, rowId.toLongLong(), groupId.toLongLong()))
        return false;
    ++m_quiet;
    item->parent()->removeChild(item);
    item->setData(0, kGroupIdRole, groupId);
    group->addChild(item);
    group->setExpanded(true);
    --m_quiet;
    sortTree();
    setCurrentItem(item);
    emit rowChanged(rowId);
    return true;
}

void GroupTree::renameSelected()
{
    if (QTreeWidgetItem* item = currentItem())
        editItem(item);
}

// Handles a finished rename. The text is trimmed, then checked for form and for a clash with
// another saved name in the database or the tree. Rows are renamed in m_model, groups in the
// database. Any refusal puts the saved name back; success stores the new name, re-sorts and emits
// a signal.
void GroupTree::onItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_quiet > 0 || column != 0)
        return;
    const QString stored = item->data(0, kNameRole).toString();
    const QString name = item->text(0).trimmed();
    const auto restore = [&](const QString& problem) {
        if (!problem.isEmpty())
            Inform(this, problem);
        ++m_quiet;
        item->setText(0, stored);
        --m_quiet;
    };
    // An unchanged name still goes through restore, which rewrites the text, so typing "  Beta  "
    // over Beta leaves Beta.
    if (name == stored)
        return restore({});
    if (const QString problem = NameFormProblem(name); !problem.isEmpty())
        return restore(problem);
    const bool row = isRowNode(item);
    const bool taken =
        row ? RowNameTaken(m_db, m_kind, name, rowIdOf(item)) || nameUsedInTree(name, item, true)
            : GroupNameTaken(m_db, m_kind, name, groupIdOf(item)) || nameUsedInTree(name, item, false);
    if (taken)
        return restore(QStringLiteral("名称不能重复"));
    // A row rename fails without a model or when the row is not found in it.
    if (row) {
        const int modelRowIndex = modelRow(rowIdOf(item));
        if (!m_model || modelRowIndex < 0 ||
            !m_model->setData(m_model->index(modelRowIndex, m_model->fieldIndex(QStringLiteral("name"))),
                              name))
            return restore({});
    } else {
        if (!RenameGroup(m_db, groupIdOf(item).toLongLong(), name))
            return restore({});
    }
    // Muted so that writing the accepted text does not re-enter this handler.
    ++m_quiet;
    item->setText(0, name);
    item->setData(0, kNameRole, name);
    --m_quiet;
    sortTree();
    if (row)
        emit rowChanged(rowIdOf(item));
    else
        emit groupsChanged();
}

// The drop's action is ignored, so the view moves nothing itself; the current row is moved into
// the group under the cursor instead.
void GroupTree::dropEvent(QDropEvent* event)
{
    // Only the row's group changes; the tree itself is never rearranged by the view.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    dropSelectedOn(itemAt(event->position().toPoint()));
}

bool GroupTree::dropSelectedOn(QTreeWidgetItem* target)
{
    QTreeWidgetItem* dragged = currentItem();
    if (!isRowNode(dragged) || !target)
        return false;
    // Dropping on a row means that row's group; dropping on empty space gives a null target, and
    // nothing moves.
    QTreeWidgetItem* group = isRowNode(target) ? target->parent() : target;
    return moveRow(rowIdOf(dragged), groupIdOf(group));
}

void GroupTree::contextMenuEvent(QContextMenuEvent* event)
{
    // The event position is in widget coordinates, while itemAt expects viewport ones. A right
    // click on empty space keeps the current selection.
    if (QTreeWidgetItem* item = itemAt(viewport()->mapFrom(this, event->pos())))
        setCurrentItem(item);
    QMenu menu(this);
    connect(menu.addAction(m_addText), &QAction::triggered, this, [this] { addRow(); });
    connect(menu.addAction(m_copyText), &QAction::triggered, this, [this] { copyRow(); });
    connect(menu.addAction(QStringLiteral("添加组")), &QAction::triggered, this, [this] { addGroup(); });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("展开全部")), &QAction::triggered, this, &QTreeWidget::expandAll);
    connect(menu.addAction(QStringLiteral("折叠全部")), &QAction::triggered, this, &QTreeWidget::collapseAll);
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("重命名")), &QAction::triggered, this, &GroupTree::renameSelected);
    connect(menu.addAction(QStringLiteral("删除")), &QAction::triggered, this, [this] { deleteNode(); });
    menu.exec(event->globalPos());
}

} // namespace mossgrove

/*
 * Tests GroupTree, the tree of groups and their rows for each GroupKind, over a fresh test
 * database. open() builds a QSqlTableModel on the kind's table with manual submit and hands it to
 * the tree before load(), so row names go through that model while group changes and row moves are
 * written to the database directly. Results are read back with plain SQL through value(), and
 * messages are checked through ScriptedPrompts.
 */
#include "config/grouptree.h"
#include "storage/groups.h"
#include "support/testdb.h"
#include "ui/scriptedprompts.h"

#include <QSqlQuery>
#include <QSqlTableModel>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// A tree of one kind over a fresh database, with the editor's model of its table.
class GroupTreeTest : public ::testing::Test
{
protected:
    // The model must be selected before the tree uses it; lastSelected is the row id to select
    // after loading, and empty means none was remembered. On failure ASSERT_TRUE returns from
    // open() only, not from the test.
    void open(GroupKind kind, const QString& lastSelected = {})
    {
        model = std::make_unique<QSqlTableModel>(nullptr, folder.db());
        model->setTable(KindInfo(kind).table);
        model->setEditStrategy(QSqlTableModel::OnManualSubmit);
        ASSERT_TRUE(model->select());
        tree = std::make_unique<GroupTree>(kind);
        tree->setDatabase(folder.db());
        tree->setEditorModel(model.get());
        tree->load(lastSelected);
    }

    QString value(const QString& sql)
    {
        QSqlQuery q(folder.db());
        return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }

    // Texts of the group's direct children in tree order; an unknown group id gives an empty list.
    QStringList childNames(const QString& groupId) const
    {
        QStringList names;
        if (QTreeWidgetItem* group = tree->groupItem(groupId)) {
            for (int i = 0; i < group->childCount(); ++i)
                names << group->child(i)->text(0);
        }
        return names;
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    std::unique_ptr<QSqlTableModel> model;
    std::unique_ptr<GroupTree> tree;
};

} // namespace

// For each kind, a row whose g_id names no group is placed on load under that kind's group with
// the highest id, and the new g_id is written back to its table; a row whose group exists stays
// where it is. Groups are matched by g_type, so a later group of another type is passed over.
TEST_F(GroupTreeTest, RowWithoutItsGroupMovesIntoTheHighestGroupOfItsKind)
{
    for (GroupKind kind : {GroupKind::Plan, GroupKind::Cj, GroupKind::Key, GroupKind::Post}) {
        const GroupKindInfo& info = KindInfo(kind);
        const int older =
            folder.insert(QStringLiteral("glist"), {{QStringLiteral("g_name"), QStringLiteral("旧")},
                                                    {QStringLiteral("g_type"), info.type}});
        const int highest =
            folder.insert(QStringLiteral("glist"), {{QStringLiteral("g_name"), QStringLiteral("新")},
                                                    {QStringLiteral("g_type"), info.type}});
        // A group of another kind with a higher id is no home for it.
        folder.insert(QStringLiteral("glist"), {{QStringLiteral("g_name"), QStringLiteral("别的")},
                                                {QStringLiteral("g_type"), QStringLiteral("other")}});
        const int kept = folder.insert(
            info.table, {{QStringLiteral("name"), QStringLiteral("留下")}, {QStringLiteral("g_id"), older}});
        const int orphan = folder.insert(
            info.table, {{QStringLiteral("name"), QStringLiteral("孤儿")}, {QStringLiteral("g_id"), 999}});
        open(kind);
        EXPECT_EQ(tree->rowItem(QString::number(orphan))->parent(), tree->groupItem(QString::number(highest)))
            << info.type.toStdString();
        EXPECT_EQ(value(QStringLiteral("SELECT g_id FROM %1 WHERE id=%2").arg(info.table).arg(orphan)),
                  QString::number(highest));
        EXPECT_EQ(tree->rowItem(QString::number(kept))->parent(), tree->groupItem(QString::number(older)));
        // Nothing was remembered, so the last row read is selected.
        EXPECT_FALSE(tree->selectedRowId().isEmpty());
    }
}

// Rule A is selected because its id is passed as the last selected row. moveRow returns true,
// emits rowChanged with the moved id, reparents the item and writes the new g_id.
TEST_F(GroupTreeTest, LastSelectedRowIsSelectedAndDroppedRowChangesGroup)
{
    const int second =
        folder.insert(QStringLiteral("glist"), {{QStringLiteral("g_name"), QStringLiteral("第二组")},
                                                {QStringLiteral("g_type"), QStringLiteral("cj")}});
    const QString a = QString::number(
        folder.insert(QStringLiteral("rule_c"),
                      {{QStringLiteral("name"), QStringLiteral("A")}, {QStringLiteral("g_id"), 2}}));
    folder.insert(QStringLiteral("rule_c"),
                  {{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("g_id"), 2}});
    open(GroupKind::Cj, a);
    EXPECT_EQ(tree->selectedRowId(), a);

    QString changed;
    QObject::connect(tree.get(), &GroupTree::rowChanged, [&](const QString& id) { changed = id; });
    ASSERT_TRUE(tree->moveRow(a, QString::number(second)));
    EXPECT_EQ(changed, a);
    EXPECT_EQ(tree->rowItem(a)->parent(), tree->groupItem(QString::number(second)));
    EXPECT_EQ(value(QStringLiteral("SELECT g_id FROM rule_c WHERE id=") + a), QString::number(second));
}

// Three adds under A's group give the default name, then it with (1) and (2). Copies take the
// source's name with the first free suffix and copy other columns, here plandelay 45, and are
// found by modelRow at once without a reselect.
TEST_F(GroupTreeTest, NewAndCopiedRowsGetTheFirstFreeName)
{
    const int a = folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("A")},
                                                         {QStringLiteral("g_id"), 1},
                                                         {QStringLiteral("plandelay"), 45}});
    open(GroupKind::Plan);
    for (int i = 0; i < 3; ++i) {
        // Reselected before each add so A's group is the target whatever row the previous add left
        // selected.
        tree->selectRow(QString::number(a));
        EXPECT_FALSE(tree->addRow().isEmpty());
    }
    QStringList copies;
    for (int i = 0; i < 2; ++i) {
        tree->selectRow(QString::number(a));
        const QString id = tree->copyRow();
        ASSERT_FALSE(id.isEmpty());
        copies << value(QStringLiteral("SELECT name || '/' || plandelay FROM plan WHERE id=") + id);
        // The editor's model holds the new row at once.
        EXPECT_GE(tree->modelRow(id), 0);
    }
    EXPECT_EQ(copies, (QStringList{QStringLiteral("A(1)/45"), QStringLiteral("A(2)/45")}));
    QStringList names = childNames(QStringLiteral("1"));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("A(1)"), QStringLiteral("A(2)"),
                                  QStringLiteral("新建项"), QStringLiteral("新建项(1)"),
                                  QStringLiteral("新建项(2)")}));

    // Without a selected node there is no group to add to, and only rows can be copied.
    tree->setCurrentItem(nullptr);
    // Both calls fail and show one message each, in the order checked below.
    EXPECT_TRUE(tree->addRow().isEmpty());
    tree->setCurrentItem(tree->groupItem(QStringLiteral("1")));
    EXPECT_TRUE(tree->copyRow().isEmpty());
    EXPECT_EQ(prompts.shown, (QStringList{QStringLiteral("请选择分组"), QStringLiteral("请选择要复制的项")}));
}

// Group 3 holds a key row, so deleting it is refused with a message and the group remains. A newly
// added group is empty, so it deletes and its glist row is removed. Adding a group while one
// already has the default name gives the suffix (1).
TEST_F(GroupTreeTest, OnlyAnEmptyGroupCanBeDeleted)
{
    folder.insert(QStringLiteral("rule_key"),
                  {{QStringLiteral("name"), QStringLiteral("k")}, {QStringLiteral("g_id"), 3}});
    open(GroupKind::Key);
    tree->setCurrentItem(tree->groupItem(QStringLiteral("3")));
    EXPECT_FALSE(tree->deleteNode());
    EXPECT_TRUE(prompts.saw(QStringLiteral("该分组非空，不能删除")));
    EXPECT_TRUE(tree->groupItem(QStringLiteral("3")));

    const QString empty = tree->addGroup();
    ASSERT_FALSE(empty.isEmpty());
    EXPECT_EQ(tree->groupItem(empty)->text(0), QStringLiteral("新建分组"));
    EXPECT_TRUE(tree->deleteNode());
    EXPECT_FALSE(tree->groupItem(empty));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM glist WHERE g_id=") + empty), QStringLiteral("0"));
    // A second new group next to an existing "新建分组" gets its own name.
    tree->addGroup();
    const QString another = tree->addGroup();
    EXPECT_EQ(tree->groupItem(another)->text(0), QStringLiteral("新建分组(1)"));
}

// Typing into a row's item runs the rename checks: a blank name after trimming, a listed
// character, or another row's name in any letter case is refused with one message and the text
// reverts. Changing only the letter case of the row's own name is accepted and trimmed, and
// apostrophes are kept as typed.
TEST_F(GroupTreeTest, RenamesAreCheckedAndQuotesAreOrdinaryCharacters)
{
    const QString a = QString::number(
        folder.insert(QStringLiteral("rule_post"),
                      {{QStringLiteral("name"), QStringLiteral("a")}, {QStringLiteral("g_id"), 4}}));
    folder.insert(QStringLiteral("rule_post"),
                  {{QStringLiteral("name"), QStringLiteral("it's")}, {QStringLiteral("g_id"), 4}});
    open(GroupKind::Post, a);
    const QString bad = QStringLiteral("名称不能含有“< > [ ] = / @ %”等符号");
    struct Case
    {
        QString typed;
        QString message; // empty: accepted
        QString stored;  // the row's name afterwards
    };
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("名称不能为空"), QStringLiteral("a")},
        {QStringLiteral("x<y"), bad, QStringLiteral("a")},
        {QStringLiteral("50%"), bad, QStringLiteral("a")},
        {QStringLiteral("IT'S"), QStringLiteral("名称不能重复"), QStringLiteral("a")},
        {QStringLiteral(" A "), {}, QStringLiteral("A")}, // its own name in another case
        {QStringLiteral("O'Brien"), {}, QStringLiteral("O'Brien")},
    };
    for (const Case& c : cases) {
        prompts.shown.clear();
        tree->rowItem(a)->setText(0, c.typed);
        EXPECT_EQ(prompts.shown, c.message.isEmpty() ? QStringList{} : QStringList{c.message})
            << c.typed.toStdString();
        EXPECT_EQ(tree->rowItem(a)->text(0), c.stored) << c.typed.toStdString();
    }
    // Row names go into the editor's model; the group's name is written at once.
    model->submitAll();
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM rule_post WHERE id=") + a), QStringLiteral("O'Brien"));
    tree->groupItem(QStringLiteral("4"))->setText(0, QStringLiteral("Bob's"));
    EXPECT_EQ(value(QStringLiteral("SELECT g_name FROM glist WHERE g_id=4")), QStringLiteral("Bob's"));

    // A quote in a wanted name neither breaks the lookup nor hides the taken name.
    EXPECT_EQ(UniqueRowName(folder.db(), GroupKind::Post, QStringLiteral("it's")), QStringLiteral("it's(1)"));
    EXPECT_EQ(UniqueGroupName(folder.db(), GroupKind::Post, QStringLiteral("Bob's")),
              QStringLiteral("Bob's(1)"));
}

// The publishing rule editor starts a rule from the shipped WordPress rule.
#include "config/frm_pz_post.h"
#include "config/grouptree.h"
#include "config/posteditor.h"
#include "storage/settings.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Fixture that opens the publishing rule editor over a test folder, with scripted answers for its
// prompts and settings of its own.
class WordPressPresetTest : public ::testing::Test
{
public:
    void open()
    {
        // The work-query callback is an empty lambda: this test has no work list to reopen.
        PostEditorContext context;
        context.db = folder.db();
        context.settings = &settings;
        context.reopenWorkQuery = [] {};
        test::OpenEditor(editor, context);
    }
    void startFromPreset()
    {
        // The entry is found by its exact label, so a renamed menu item fails here through
        // ADD_FAILURE rather than crashing.
        for (QAction* action : editor->tree()->actions()) {
            if (action->text() == QStringLiteral("从WordPress模板新建")) {
                action->trigger();
                return;
            }
        }
        // A non-fatal failure: the test goes on, and the check of the stored names then fails too.
        ADD_FAILURE() << "no menu entry for the WordPress rule";
    }
    QStringList names() const
    {
        QSqlQuery q(folder.db());
        QStringList list;
        // Ordered by id, so the names come in the order they were imported, which the second
        // import's check relies on.
        q.exec(QStringLiteral("SELECT name FROM rule_post ORDER BY id"));
        while (q.next())
            list << q.value(0).toString();
        return list;
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    std::unique_ptr<TFrm_pz_post> editor;
};

} // namespace

TEST_F(WordPressPresetTest, MenuEntryImportsTheShippedRuleIntoTheSelectedGroup)
{
    open();
    // The import goes into the group selected in the tree, so a group is selected before each
    // import.
    editor->tree()->setCurrentItem(editor->tree()->topLevelItem(0)); // the default group
    startFromPreset();
    ASSERT_EQ(names(), QStringList{QStringLiteral("WordPress")});
    // The prompts shown must mention the interface's host; on failure all of them are printed.
    EXPECT_TRUE(prompts.shown.join(u'\n').contains(QStringLiteral("example.com")))
        << prompts.shown.join(u'\n').toStdString();

    // The editor shows the new rule with the interface's addresses and parameters.
    const QString id = editor->tree()->selectedRowId();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(test::FindControl<QLineEdit>(editor.get(), "E_URLpost")->text(),
              QStringLiteral("http://example.com/mossgrove-wp.php"));
    auto* grid = test::FindControl<QTableWidget>(editor.get(), "G_para");
    QStringList params;
    for (int row = 0; row < grid->rowCount(); ++row)
        params << grid->item(row, 0)->text();
    EXPECT_TRUE(params.contains(QStringLiteral("key")) && params.contains(QStringLiteral("charset")))
        << params.join(u',').toStdString();

    // A second time the name is taken: kept apart under a new name when not overwritten.
    editor->tree()->setCurrentItem(editor->tree()->topLevelItem(0));
    // The one scripted answer declines the overwrite, so the second import is stored beside the
    // first under a numbered name.
    prompts.answers = {false};
    startFromPreset();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("WordPress"), QStringLiteral("WordPress(1)")}));
}

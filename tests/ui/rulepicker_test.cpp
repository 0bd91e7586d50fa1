/*
 * Opens the plan editor on a folder holding one collection rule and one plan. Each of three rule
 * pickers then opens its drop-down, which is closed by Escape, by a click outside, and by a click
 * on its first line. The test checks the first line's text, that the popup is at least as wide as
 * that text, and that no rule ends up chosen.
 */
#include "base/runstate.h"
#include "config/frm_plan.h"
#include "config/rulepicker.h"
#include "storage/settings.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mossgrove;

// The plan editor on a database with one collection rule and no intermediate or
// publishing rule: each drop-down opens and closes by every ordinary way, the empty ones
// saying what is missing and where it is made.
TEST(RulePicker, EveryDropDownClosesAndAnEmptyOneSaysHowToMakeARule)
{
    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    RunState run;
    folder.insert(QStringLiteral("rule_c"),
                  {{QStringLiteral("name"), QStringLiteral("cj1")}, {QStringLiteral("g_id"), 2}});
    const int plan = folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("甲")},
                                                            {QStringLiteral("g_id"), 1}});
    test::LoadFolderSettings(folder, settings);
    // The plan editor opens the plan named as the recent plan in the settings.
    settings.base.recplan = plan;
    PlanEditorContext context;
    context.db = folder.db();
    context.settings = &settings;
    context.run = &run;
    std::unique_ptr<TFrm_plan> editor;
    test::OpenEditor(editor, context);
    // ASSERT failures inside the helper only return from it, so the test stops here if opening
    // failed.
    ASSERT_FALSE(HasFatalFailure());

    const struct
    {
        const char* picker;
        const char* firstLine;
    } pickers[] = {
        {"CB_rulecj", "默认分组"},
        {"CB_rulemg", "还没有中间规则，请先在“中间配置”中新建规则"},
        {"CB_rulepost", "还没有发布规则，请先在“发布配置”中新建规则"},
    };
    for (const auto& p : pickers) {
        auto* picker = test::FindControl<RulePicker>(editor.get(), p.picker);
        ASSERT_TRUE(picker);
        QTreeWidget* list = picker->popupTree();
        // Computed only when called, since the row's rectangle is valid only once the popup is
        // shown.
        const auto firstLineCentre = [list] { return list->visualItemRect(list->topLevelItem(0)).center(); };
        const std::pair<const char*, std::function<void()>> ways[] = {
            {"Escape", [list] { QTest::keyClick(list, Qt::Key_Escape); }},
            {"a click outside", [list] { QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(-5, -5)); }},
            {"a click on the first line",
             [list, &firstLineCentre] {
                 QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, firstLineCentre());
             }},
        };
        for (const auto& [how, close] : ways) {
            SCOPED_TRACE(std::string(p.picker) + ", " + how);
            test::FindControl<QToolButton>(picker, "Btn_drop")->click();
            ASSERT_TRUE(list->isVisible());
            ASSERT_GE(list->topLevelItemCount(), 1);
            EXPECT_EQ(list->topLevelItem(0)->text(0), QString::fromUtf8(p.firstLine));
            // The popup must be wide enough for its first line, so a long empty-list message is
            // not clipped.
            EXPECT_GE(list->width(), list->fontMetrics().horizontalAdvance(list->topLevelItem(0)->text(0)));
            close();
            // A group keeps its list open for the rules under it; everything else closes it.
            const bool group =
                std::string(how) == "a click on the first line" && std::string(p.picker) == "CB_rulecj";
            EXPECT_EQ(list->isVisible(), group);
            if (group)
                QTest::keyClick(list, Qt::Key_Escape);
            EXPECT_FALSE(list->isVisible());
            // None of the closing ways may choose a rule.
            EXPECT_TRUE(picker->ruleId().isEmpty());
        }
    }
    // The window answers as before.
    test::FindControl<QPushButton>(editor.get(), "Btn_cancel")->click();
    EXPECT_FALSE(editor->isVisible());
}

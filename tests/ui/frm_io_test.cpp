/*
 * Drives the import/export window through the entry points that open it modally. WhenOpen queues
 * the steps a test wants before the entry point starts its modal loop, and they run once the
 * window is up. ScriptedPrompts supplies file names from its files list in the order the dialogs
 * ask, records each proposed start in fileStarts, and records each message. The tests cover each
 * mode's header, button and file actions, saving and reloading rule text, refused texts, tidy
 * groups and parameter values, and the folder remembered in the ini file between file dialogs.
 */
#include "config/frm_io.h"
#include "rules/codepage.h"
#include "scriptedprompts.h"
#include "storage/inifile.h"
#include "support/testdb.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::ScriptedPrompts;
using mossgrove::test::TestFolder;

namespace {

// Returns null on a missing child and records a non-fatal failure, so the caller crashes only if
// it goes on to use the null.
template <typename T> T* Child(QWidget* w, const char* name)
{
    T* child = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Runs steps on the window an entry point opened modally, while it is open.
void WhenOpen(const std::function<void(Tfrm_IO*)>& steps)
{
    // A zero-delay timer fires only when an event loop runs, which here is the modal exec() the
    // entry point starts right after WhenOpen returns. That is why WhenOpen must be called before
    // the entry point.
    QTimer::singleShot(0, [steps] {
        auto* window = qobject_cast<Tfrm_IO*>(QApplication::activeModalWidget());
        // With no modal window found, every open Tfrm_IO is rejected, so an exec() still running
        // returns instead of hanging the test.
        if (!window) {
            ADD_FAILURE() << "the window did not open modally";
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* io = qobject_cast<Tfrm_IO*>(w))
                    io->reject();
            }
            return;
        }
        steps(window);
        // A step that left the window open closes it, so no test hangs in exec().
        if (window->isVisible())
            window->reject();
    });
}

void Paste(Tfrm_IO* window, const QString& text)
{
    Child<QPlainTextEdit>(window, "M_text")->setPlainText(text);
}

TEST(ImportExportWindow, EveryModeShowsItsHeaderButtonAndFileEntry)
{
    // Modes are numbered 1 to 10, and the even numbers are import modes. For example, mode 2 shows
    // 导入 and the open action, while mode 1 shows 关闭 and the save action.
    for (int m = 1; m <= 10; ++m) {
        const auto mode = static_cast<RuleIoMode>(m);
        SCOPED_TRACE(m);
        Tfrm_IO window(mode, QStringLiteral("x"));
        const bool import = m % 2 == 0;
        EXPECT_EQ(window.windowTitle(), QStringLiteral("导入导出"));
        EXPECT_EQ(Child<QLabel>(&window, "L_header")->text(), DescribeRuleIoMode(mode).header);
        EXPECT_EQ(Child<QPushButton>(&window, "Btn_ok")->text(),
                  import ? QStringLiteral("导入") : QStringLiteral("关闭"));
        EXPECT_EQ(Child<QAction>(&window, "N_open")->isVisible(), import);
        EXPECT_EQ(Child<QAction>(&window, "N_save")->isVisible(), !import);
    }
    EXPECT_EQ(DescribeRuleIoMode(RuleIoMode::CollectionImport).header,
              QStringLiteral("导入采集规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件"));
    EXPECT_EQ(DescribeRuleIoMode(RuleIoMode::ParamsExport).header,
              QStringLiteral("导出参数取值，请复制文本或点击“文件”菜单保存为文件"));
}

TEST(ImportExportWindow, ExportSavesUnderTheProposedNameAndImportLoadsTheFile)
{
    TestFolder db;
    const int id = db.insert(QStringLiteral("rule_c"), {{"name", "新闻"}, {"RLlist", "<ul>"}});
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("saved.txt"));
    ScriptedPrompts prompts;
    // Two file answers, used in order: the first for the export's save dialog and the second for
    // the import's open dialog further down.
    prompts.files = {path, path};

    QString shown;
    WhenOpen([&](Tfrm_IO* window) {
        EXPECT_EQ(window->mode(), RuleIoMode::CollectionExport);
        shown = window->text();
        Child<QAction>(window, "N_save")->trigger();
        Child<QPushButton>(window, "Btn_ok")->click();
        EXPECT_FALSE(window->isVisible());
    });
    ASSERT_TRUE(ShowRuleExport(nullptr, db.db(), RuleKind::Collection, id));
    // The save dialog is proposed a name built from the rule kind and the row's name, 新闻, with no
    // folder because none has been remembered yet.
    EXPECT_EQ(prompts.fileStarts, QStringList{QStringLiteral("采集规则 - 新闻.txt")});
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file holds the shown text converted with ToNarrow, so the bytes compare against that
    // conversion and not against the UTF-16 text.
    EXPECT_EQ(saved.readAll(), ToNarrow(shown));
    EXPECT_TRUE(shown.contains(QStringLiteral("\r\n[rllist]\r\n")));

    // An editor exports the row it holds, with edits it has not written yet.
    QSqlQuery q(db.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM rule_c")) && q.next());
    QSqlRecord edited = q.record();
    edited.setValue(QStringLiteral("name"), QStringLiteral("草稿"));
    WhenOpen([](Tfrm_IO* window) {
        EXPECT_TRUE(
            window->text().startsWith(QStringLiteral("# MV采集规则文本\r\n# 采集规则名称：草稿\r\n")));
    });
    // This overload takes a record instead of an id, so the export shows the edited name 草稿 even
    // though the table still holds 新闻.
    ShowRuleExport(nullptr, db.db(), RuleKind::Collection, edited);

    // Loaded into the import mode, the same file imports as a numbered copy after "No".
    WhenOpen([&](Tfrm_IO* window) {
        Child<QAction>(window, "N_open")->trigger();
        EXPECT_EQ(window->text(), shown);
        Child<QPushButton>(window, "Btn_ok")->click();
    });
    // The table already has a rule named 新闻, so the overwrite question is asked. The scripted
    // prompts give no answer, and the rule is imported as the copy 新闻(1).
    const auto imported = ImportRuleWithWindow(nullptr, db.db(), RuleKind::Collection, 1);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->name, QStringLiteral("新闻(1)"));
    EXPECT_TRUE(prompts.saw(QString::fromUtf8(kOverwriteQuestion)));
}

TEST(ImportExportWindow, RefusedTextsKeepTheWindowOpen)
{
    TestFolder db;
    ScriptedPrompts prompts;
    // Both pastes are refused and the window stays open; only N_exit closes it, and the import
    // then returns nothing.
    WhenOpen([&](Tfrm_IO* window) {
        Paste(window, QStringLiteral("# MV中间规则文本"));
        Child<QPushButton>(window, "Btn_ok")->click();
        EXPECT_TRUE(prompts.saw(QString::fromUtf8(kInvalidRuleText)));
        EXPECT_TRUE(window->isVisible());
        Paste(window, QStringLiteral("# MV采集规则文本\n[name]\n*\n[/name]"));
        Child<QPushButton>(window, "Btn_ok")->click();
        EXPECT_TRUE(window->isVisible());
        Child<QAction>(window, "N_exit")->trigger();
        EXPECT_FALSE(window->isVisible());
    });
    EXPECT_FALSE(ImportRuleWithWindow(nullptr, db.db(), RuleKind::Collection, 1));
    // One message comes from each refused paste, and nothing reaches rule_c.
    EXPECT_EQ(prompts.shown.size(), 2);
    QSqlQuery q(db.db());
    q.exec(QStringLiteral("SELECT count(*) FROM rule_c"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);

    WhenOpen([&](Tfrm_IO* window) {
        Paste(window, QStringLiteral("no rules here"));
        Child<QPushButton>(window, "Btn_ok")->click();
        EXPECT_TRUE(window->isVisible());
    });
    // Tidy-group text without its markers is refused in the same way, with kInvalidTidyText.
    EXPECT_FALSE(ImportTidyGroupWithWindow(nullptr, QString(), QString()));
    EXPECT_TRUE(prompts.saw(QString::fromUtf8(kInvalidTidyText)));
}

TEST(ImportExportWindow, TidyGroupsAndParameterValuesComeBackToTheEditor)
{
    ScriptedPrompts prompts;
    WhenOpen([](Tfrm_IO* window) {
        Paste(window, QStringLiteral("<%~%>\na<%=%>b\n<%~%>"));
        Child<QPushButton>(window, "Btn_ok")->click();
    });
    // The proposed group name 导入整理组 takes the suffix 1. The pasted lines are joined with no line
    // breaks and wrapped in that name's tags.
    const auto group = ImportTidyGroupWithWindow(nullptr, QStringLiteral("导入整理组"), QString());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->group, QStringLiteral("导入整理组1"));
    EXPECT_EQ(group->zhengliitem, QStringLiteral("<@导入整理组1@><%~%>a<%=%>b<%~%><@/导入整理组1@>"));

    WhenOpen([](Tfrm_IO* window) {
        // Traced from the expected result: a <%~%> line separates entries, each entry's first "="
        // splits name from value, and the value's later lines join with "\r\n". So "a=1" gives
        // a/1, and "b=x" then "y" gives b/"x\r\ny".
        Paste(window, QStringLiteral("a=1\n<%~%>\nb=x\ny"));
        Child<QPushButton>(window, "Btn_ok")->click();
    });
    const auto rows = ImportParamValuesWithWindow(nullptr);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (QList<ParamValue>{{"a", "1"}, {"b", "x\r\ny"}}));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

} // namespace

// The tests above use no ini file, because RememberRuleFileFoldersIn is only set here and the
// scope guard clears it again so later tests start with nothing remembered.
TEST(ImportExportWindow, FileDialogsStartInTheFolderUsedLast)
{
    QTemporaryDir dir;
    const QString ini = QDir(dir.path()).filePath(QStringLiteral("Mossgrove.ini"));
    RememberRuleFileFoldersIn(ini);
    const auto forget = qScopeGuard([] { RememberRuleFileFoldersIn(QString()); });
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    const QString a = QDir(dir.path()).filePath(QStringLiteral("a"));
    const QString b = QDir(dir.path()).filePath(QStringLiteral("b"));
    QFile rule(QDir(b).filePath(QStringLiteral("rule.txt")));
    ASSERT_TRUE(rule.open(QIODevice::WriteOnly));
    rule.write("x");
    rule.close();

    ScriptedPrompts prompts;
    // The four answers pair with the four dialogs below: save into a, open b's rule.txt, then two
    // cancels, which still record their start folders.
    prompts.files = {QDir(a).filePath(QStringLiteral("saved.txt")), rule.fileName(), QString(), QString()};
    const auto steps = [](const char* action) {
        WhenOpen([action](Tfrm_IO* window) { Child<QAction>(window, action)->trigger(); });
    };
    // Nothing remembered yet: the proposed name alone; then the folder of each file used,
    // for either dialog, kept in the ini file.
    for (int i = 0; i < 4; ++i) {
        const bool save = i % 2 == 0;
        steps(save ? "N_save" : "N_open");
        ShowExportText(nullptr, save ? RuleIoMode::CollectionExport : RuleIoMode::CollectionImport,
                       QStringLiteral("# MV采集规则文本"));
    }
    const QString proposed = prompts.fileStarts.value(0);
    // Traced: 1st save gets the proposed name alone; 2nd open starts in a, from the saved file;
    // 3rd save gets b joined with the proposed name, from the opened file; 4th open starts in b.
    // Each dialog starts in the folder of the last file used by either dialog.
    EXPECT_EQ(prompts.fileStarts, (QStringList{proposed, a, QDir(b).filePath(proposed), b}));
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("path"), QStringLiteral("rulefiles")), b);
}

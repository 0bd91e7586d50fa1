/*
 * Drives the intermediate rule editor TFrm_pz_mg through its named controls and actions against
 * two rule_key rows, 甲 and 乙, in group kKeyGroup. It checks the separator input, the tidying of
 * word lists, the watermark position and logo, and per-rule editing with 应用, 确定, 取消 and the close
 * box. It also covers word list files, export and import through Tfrm_IO, and the help topics.
 * open() records the rule in base.recmg before opening, and value() reads one column of a rule
 * back. Scripted answers, unsavedAnswers and files must be set before the click or close that asks
 * for them.
 */
#include "base/runstate.h"
#include "config/frm_help.h"
#include "config/frm_io.h"
#include "config/frm_pz_mg.h"
#include "config/frm_pz_mg_parts.h"
#include "config/grouptree.h"
#include "storage/settings.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

constexpr int kKeyGroup = 3; // the delivered database's group of intermediate rules

// Two intermediate rules "甲" and "乙" in the delivered group.
class MgEditorTest : public ::testing::Test
{
public:
    MgEditorTest()
    {
        // Rule ids are kept as strings because the tree reports and selects rows by string id.
        const auto rule = [&](const QString& name, const QString& keyContent) {
            return QString::number(
                folder.insert(QStringLiteral("rule_key"),
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("g_id"), kKeyGroup},
                               {QStringLiteral("key_content"), keyContent},
                               {QStringLiteral("imgmarkfilename"), QStringLiteral("/logo.png")}}));
        };
        ruleA = rule(QStringLiteral("甲"), QStringLiteral("甲的正文词"));
        ruleB = rule(QStringLiteral("乙"), QStringLiteral("乙的正文词"));
        test::LoadFolderSettings(folder, settings);
    }

    void open(const QString& ruleId)
    {
        settings.base.recmg = ruleId.toInt();
        MgEditorContext context;
        context.db = folder.db();
        context.settings = &settings;
        context.run = &run;
        // The callback records the id the editor passes when it closes, which
        // EditsBelongToTheirRuleUntilSavedOrCancelled checks.
        context.reopenWorkQuery = [this](const QString& id) { reopenedFor = id; };
        test::OpenEditor(editor, context);
    }

    template <typename T> T* control(const char* name) const
    {
        return test::FindControl<T>(editor.get(), name);
    }
    void click(const char* button) const { control<QPushButton>(button)->click(); }
    void trigger(const char* action) const { control<QAction>(action)->trigger(); }

    QString value(const QString& column, const QString& ruleId) const
    {
        QSqlQuery q(folder.db());
        q.prepare(QStringLiteral("SELECT %1 FROM rule_key WHERE id=:id").arg(column));
        q.bindValue(QStringLiteral(":id"), ruleId.toInt());
        if (!q.exec() || !q.next())
            return QStringLiteral("<none>");
        return q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString();
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    RunState run;
    std::unique_ptr<TFrm_pz_mg> editor;
    QString ruleA, ruleB;
    QString reopenedFor;
};

// The message the editor shows for each refused separator.
const QString kSeparatorProblem = QStringLiteral("此处必须填写数字、字母或英文符号");

} // namespace

TEST_F(MgEditorTest, SeparatorTakesFivePrintableAsciiCharactersAndRefusesTheRest)
{
    open(ruleA);
    auto* edit = control<QLineEdit>("E_wordsplit");
    edit->clear();
    // Typed text is cut to five characters: "ab" and then "cdef" would make six, so only "abcde"
    // remains. The key press carrying 中 and the input-method commit of 国 both add nothing.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QKeyEvent chineseKey(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(edit, &chineseKey);
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("国"));
    QApplication::sendEvent(edit, &composed);
    QTest::keyClicks(edit, QStringLiteral("cdef"));
    EXPECT_EQ(edit->text(), QStringLiteral("abcde")); // no Chinese, no sixth character

    // Blanks around it are trimmed away; one inside, or a character beyond ASCII stored
    // by other means, is refused and nothing is written.
    const struct
    {
        QString typed;
        QString stored; // after 应用
    } cases[] = {
        {QStringLiteral(" ## "), QStringLiteral("##")},
        {QStringLiteral("a b"), QStringLiteral("##")},
        {QStringLiteral("中"), QStringLiteral("##")},
        {QString(), QString()},
    };
    // Each case builds on the stored value of the one before. " ## " is trimmed and stored as
    // "##". "a b" and "中" are refused, so "##" stays. The empty text is accepted and stored as
    // empty. A message is expected exactly when the stored value differs from the trimmed text.
    for (const auto& c : cases) {
        prompts.shown.clear();
        edit->setText(c.typed);
        // setText does not emit textEdited, so the signal is sent by hand for the editor to treat
        // the text as a user edit.
        emit edit->textEdited(c.typed);
        click("Btn_apply");
        EXPECT_EQ(value(QStringLiteral("wordsplit"), ruleA), c.stored) << c.typed.toStdString();
        EXPECT_EQ(prompts.saw(kSeparatorProblem), c.stored != c.typed.trimmed()) << c.typed.toStdString();
    }

    // A refused separator keeps the window open, by 确定 and by its close box, and keeps
    // its rule selected.
    edit->setText(QStringLiteral("a b"));
    emit edit->textEdited(edit->text());
    prompts.shown.clear();
    click("Btn_ok");
    EXPECT_TRUE(editor->isVisible());
    // The close box asks about unsaved changes. Answering Save runs the same check and keeps the
    // window open, which makes the second message counted below.
    prompts.unsavedAnswers = {Prompts::UnsavedChoice::Save};
    editor->close();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(prompts.shown.count(kSeparatorProblem), 2);
    editor->tree()->selectRow(ruleB);
    // Queued events are processed before checking that the refused separator also kept rule 甲
    // selected.
    QApplication::processEvents();
    EXPECT_EQ(editor->tree()->selectedRowId(), ruleA);
    EXPECT_EQ(edit->text(), QStringLiteral("a b"));

    // "|" is printable ASCII, so the Save chosen at the close box writes it and the window closes.
    edit->setText(QStringLiteral("|"));
    prompts.unsavedAnswers = {Prompts::UnsavedChoice::Save};
    editor->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(value(QStringLiteral("wordsplit"), ruleA), QStringLiteral("|"));
}

TEST_F(MgEditorTest, SavingDropsBlankLinesFromTitleKeywordsAndSensitiveWordsOnly)
{
    open(ruleA);
    // Traced through saving: each line is trimmed and blank lines are dropped, so this text
    // becomes "一", CRLF, "二" in three of the memos. M_key_content is stored unchanged apart from
    // its line ends becoming CRLF.
    const QString typed = QStringLiteral("  一  \n\n 二\n   \n");
    for (const char* name : {"M_key_title", "M_key_content", "M_mg_title", "M_mg_content"})
        control<QPlainTextEdit>(name)->setPlainText(typed);
    click("Btn_apply");
    // After a save 应用 is disabled until the next edit.
    EXPECT_FALSE(control<QPushButton>("Btn_apply")->isEnabled());
    const QString tidy = QStringLiteral("一\r\n二");
    EXPECT_EQ(value(QStringLiteral("key_title"), ruleA), tidy);
    EXPECT_EQ(value(QStringLiteral("mg_title"), ruleA), tidy);
    EXPECT_EQ(value(QStringLiteral("mg_content"), ruleA), tidy);
    EXPECT_EQ(value(QStringLiteral("key_content"), ruleA), QStringLiteral("  一  \r\n\r\n 二\r\n   \r\n"));
    EXPECT_EQ(control<QPlainTextEdit>("M_key_title")->toPlainText(), QStringLiteral("一\n二"));

    // Also a rule left for another one before saving.
    control<QPlainTextEdit>("M_mg_title")->setPlainText(QStringLiteral("\n 三 \n"));
    editor->tree()->selectRow(ruleB);
    click("Btn_ok");
    EXPECT_EQ(value(QStringLiteral("mg_title"), ruleA), QStringLiteral("三"));
}

TEST_F(MgEditorTest, PositionOutsideTheGridShowsTheCentreWithoutWritingIt)
{
    // 12 lies outside the position grid. Rule 甲 keeps NULL, so both a stored out-of-range value
    // and a missing one are covered.
    folder.exec(QStringLiteral("UPDATE rule_key SET imgwz=12 WHERE id=") + ruleB);
    for (const QString& rule : {ruleA, ruleB}) {
        open(rule);
        // Both rules show the centre button without counting as edited, so 确定 writes neither
        // value.
        EXPECT_TRUE(control<QRadioButton>("RB_wz5")->isChecked());
        EXPECT_FALSE(control<QPushButton>("Btn_apply")->isEnabled());
        click("Btn_ok");
    }
    EXPECT_EQ(value(QStringLiteral("imgwz"), ruleA), QStringLiteral("<null>"));
    EXPECT_EQ(value(QStringLiteral("imgwz"), ruleB), QStringLiteral("12"));

    open(ruleA);
    control<QRadioButton>("RB_wz3")->click();
    click("Btn_ok");
    EXPECT_EQ(value(QStringLiteral("imgwz"), ruleA), QStringLiteral("3"));
}

TEST_F(MgEditorTest, EditsBelongToTheirRuleUntilSavedOrCancelled)
{
    open(ruleA);
    auto* content = control<QPlainTextEdit>("M_key_content");
    // The edit is held for rule 甲 while rule 乙 is shown, and comes back when 甲 is selected again.
    content->setPlainText(QStringLiteral("新词"));
    editor->tree()->selectRow(ruleB);
    EXPECT_EQ(content->toPlainText(), QStringLiteral("乙的正文词")); // not carried over
    editor->tree()->selectRow(ruleA);
    EXPECT_EQ(content->toPlainText(), QStringLiteral("新词"));
    click("Btn_cancel");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(value(QStringLiteral("key_content"), ruleA), QStringLiteral("甲的正文词"));
    // The rule selected at closing is the one the window opens on next time.
    EXPECT_EQ(reopenedFor, QStringLiteral("0"));
    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT recmg FROM base")) && q.next());
    EXPECT_EQ(q.value(0).toString(), ruleA);

    open(ruleB);
    control<QPlainTextEdit>("M_key_content")->setPlainText(QStringLiteral("乙新"));
    editor->tree()->selectRow(ruleA);
    prompts.unsavedAnswers = {Prompts::UnsavedChoice::Save};
    // Rule 乙's edit is written even though 甲 is selected, and settings.base.recmg follows the
    // selection to 甲.
    editor->close(); // the close box asks, and 保存 writes what was edited
    EXPECT_EQ(value(QStringLiteral("key_content"), ruleB), QStringLiteral("乙新"));
    EXPECT_EQ(settings.base.recmg, ruleA.toInt());
}

TEST_F(MgEditorTest, CancellingTheLogoDialogKeepsTheLogo)
{
    QTemporaryDir dir;
    const QString logo = dir.filePath(QStringLiteral("logo.png"));
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(logo));
    // The alpha value of 40 is written to every rule, so the check below shows a cancelled dialog
    // kept it.
    folder.exec(QStringLiteral("UPDATE rule_key SET imgalpha=40"));
    open(ruleA);
    // The empty first file stands for a cancelled dialog, which leaves the logo name and alpha
    // alone. The second picks the saved image, which shows it in the preview and sets alpha to
    // 255.
    prompts.files = {QString(), logo};
    click("Btn_browse");
    EXPECT_EQ(control<QLineEdit>("E_imgmarkfilename")->text(), QStringLiteral("/logo.png"));
    EXPECT_EQ(control<QSlider>("TB_imgalpha")->value(), 40);
    click("Btn_browse");
    EXPECT_TRUE(control<WatermarkPreview>("Img_preview")->hasImage());
    EXPECT_EQ(control<QSlider>("TB_imgalpha")->value(), 255);
    click("Btn_ok");
    EXPECT_EQ(value(QStringLiteral("imgmarkfilename"), ruleA), logo);
    EXPECT_EQ(value(QStringLiteral("imgalpha"), ruleA), QStringLiteral("255"));
    // Only rule 甲 is changed; rule 乙 keeps its stored logo.
    EXPECT_EQ(value(QStringLiteral("imgmarkfilename"), ruleB), QStringLiteral("/logo.png"));
}

TEST_F(MgEditorTest, WordListFilesReplaceAndSaveTheWholeList)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("words.txt"));
    open(ruleA);
    control<QPlainTextEdit>("M_synword")->setPlainText(QStringLiteral("中国=中华\n电脑=计算机\n"));
    // The label counts the lines of the word list, here 2.
    EXPECT_EQ(control<QLabel>("L_count")->text(), QStringLiteral("共计：2"));
    prompts.files = {file};
    click("Btn_wordexport");
    // The export dialog is offered 伪原创词表.txt as its starting file name.
    EXPECT_EQ(prompts.fileStarts.last(), QStringLiteral("伪原创词表.txt"));

    control<QPlainTextEdit>("M_synword")->setPlainText(QStringLiteral("旧=新"));
    // Importing the missing file leaves the list alone. The second import replaces the whole list
    // with the exported two lines instead of adding to 旧=新.
    prompts.files = {dir.filePath(QStringLiteral("missing.txt")), file};
    click("Btn_wordimport");
    EXPECT_EQ(control<QPlainTextEdit>("M_synword")->toPlainText(), QStringLiteral("旧=新"));
    click("Btn_wordimport");
    EXPECT_EQ(control<QLabel>("L_count")->text(), QStringLiteral("共计：2"));
    click("Btn_apply");
    EXPECT_EQ(value(QStringLiteral("synword"), ruleA), QStringLiteral("中国=中华\r\n电脑=计算机\r\n"));
}

TEST_F(MgEditorTest, RuleExportedFromTheTreeImportsAsANewRuleBesideIt)
{
    open(ruleA);
    // The unsaved title is carried by the export text and so reaches the imported copy.
    control<QPlainTextEdit>("M_mg_title")->setPlainText(QStringLiteral("未保存"));
    QString text;
    QTimer::singleShot(0, [&] {
        auto* io = qobject_cast<Tfrm_IO*>(QApplication::activeModalWidget());
        ASSERT_TRUE(io);
        text = io->text();
        io->reject();
    });
    trigger("N_export");
    EXPECT_TRUE(text.contains(QStringLiteral("# 中间规则名称：甲")));

    // Declining the overwrite question makes the import add 甲(1) in the same group, selected in
    // the tree.
    prompts.answers = {false}; // not over 甲: a rule of its own
    QTimer::singleShot(0, [&] {
        auto* io = qobject_cast<Tfrm_IO*>(QApplication::activeModalWidget());
        ASSERT_TRUE(io);
        io->findChild<QPlainTextEdit*>(QStringLiteral("M_text"))->setPlainText(text);
        io->findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    trigger("N_import");
    EXPECT_TRUE(prompts.saw(QStringLiteral("发现相同名称规则，是否覆盖？")));
    const QString copy = editor->tree()->selectedRowId();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_NE(copy, ruleA);
    EXPECT_EQ(value(QStringLiteral("name"), copy), QStringLiteral("甲(1)"));
    EXPECT_EQ(value(QStringLiteral("mg_title"), copy), QStringLiteral("未保存"));
    EXPECT_EQ(value(QStringLiteral("g_id"), copy), QString::number(kKeyGroup));
}

TEST_F(MgEditorTest, ImportWithoutASelectedNodeAsksForAGroup)
{
    // With no rules and no key groups the tree has no node to import into, so the import asks for
    // a group.
    folder.exec(QStringLiteral("DELETE FROM rule_key"));
    folder.exec(QStringLiteral("DELETE FROM glist WHERE g_type='key'"));
    open(ruleA);
    trigger("N_import");
    EXPECT_TRUE(prompts.saw(QStringLiteral("请选择方案组")));
}

TEST_F(MgEditorTest, EachHelpButtonShowsItsTopic)
{
    open(ruleA);
    const std::pair<const char*, QString> buttons[] = {
        {"Btn_help_key", QStringLiteral("帮助：中间配置-关键词")},
        {"Btn_help_mg", QStringLiteral("帮助：中间配置-敏感词")},
        {"Btn_help_syn", QStringLiteral("帮助：中间配置-替换词表")},
        {"Btn_help_usenum", QStringLiteral("帮助：中间配置-词条使用数")},
        {"Btn_help_psort", QStringLiteral("帮助：中间配置-段落乱序")},
        {"Btn_help_mark", QStringLiteral("帮助：水印设置")},
    };
    // Each button opens the help window with its own title.
    for (const auto& [button, title] : buttons) {
        click(button);
        ASSERT_TRUE(HelpWindow());
        EXPECT_EQ(HelpWindow()->title(), title);
    }
    // The text is that of the last topic shown, 水印设置.
    EXPECT_TRUE(HelpWindow()->text().startsWith(QStringLiteral("只有在采集配置中启用下载功能时")));
    HelpWindow()->close();
}

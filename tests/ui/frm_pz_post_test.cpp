/*
 * Drives the publishing rule editor TFrm_pz_post through its widgets and checks what reaches the
 * rule_post table of a test database. Each PostEditorTest builds two rules, opens the editor on
 * one of them with open(), acts on controls found by object name, then presses apply or OK and
 * reads columns back with stored(). Modal windows the editor raises are answered by a polling
 * timer, ModalAnswer, started before the triggering click, because that click does not return
 * until the window closes. Prompts go to ScriptedPrompts, which records the messages shown and
 * hands out scripted answers. One test instead reaches the editor through the plan editor and the
 * main menu of the work window.
 */
#include "config/frm_io.h"
#include "config/frm_plan.h"
#include "config/frm_pz_post.h"
#include "config/grouptree.h"
#include "config/loginbrowser.h"
#include "config/posteditor.h"
#include "main/frm_work.h"
#include "main/plantree.h"
#include "run/session.h"
#include "storage/settings.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Rule A's stored parameters: each parameter is an opening tag, its value and a closing tag, one
// per CRLF-ended line, and the grid shows them as two rows in this order.
const QString kStoredParams = QStringLiteral("<@title@><[标题]><@/title@>\r\n<@body@><[正文]><@/body@>\r\n");

// Two publishing rules in the default group: A sends title and body and has the reply
// switch on, B has no parameters.
class PostEditorTest : public ::testing::Test
{
public:
    // insert returns the new row id, kept as a string because the tree and stored() take string
    // ids; rule A's paralist names the same parameters in the same order as kStoredParams.
    PostEditorTest()
    {
        ruleA = QString::number(folder.insert(
            QStringLiteral("rule_post"), {{QStringLiteral("name"), QStringLiteral("A")},
                                          {QStringLiteral("g_id"), 4},
                                          {QStringLiteral("URLpost"), QStringLiteral("http://t/post")},
                                          {QStringLiteral("ptitle"), QStringLiteral("title")},
                                          {QStringLiteral("pcontent"), QStringLiteral("body")},
                                          {QStringLiteral("puser"), QStringLiteral("username")},
                                          {QStringLiteral("isreply"), 1},
                                          {QStringLiteral("paralist"), QStringLiteral("title\r\nbody\r\n")},
                                          {QStringLiteral("paralistvalue"), kStoredParams}}));
        ruleB = QString::number(
            folder.insert(QStringLiteral("rule_post"),
                          {{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("g_id"), 4}}));
    }

    // The editor opens on the rule named by settings.base.recpost; reopenWorkQuery only counts its
    // calls, so a test can check how often the editor makes it.
    void open(const QString& ruleId)
    {
        settings.base.recpost = ruleId.toInt();
        PostEditorContext context;
        context.db = folder.db();
        context.settings = &settings;
        context.reopenWorkQuery = [this] { ++reopened; };
        test::OpenEditor(editor, context);
    }

    // Only valid after open() has created the editor, since the search starts from it.
    template <typename T> T* control(const char* name) const
    {
        return test::FindControl<T>(editor.get(), name);
    }
    void click(const char* button) const { control<QAbstractButton>(button)->click(); }
    QTableWidget* grid() const { return control<QTableWidget>("G_para"); }
    // The editor reacts to the item's text changing, so this stands for a finished cell edit; the
    // item must already exist at that row and column.
    void setCell(int row, int column, const QString& text) const { grid()->item(row, column)->setText(text); }
    // A field typed into and then left.
    void leave(const char* field, const QString& text) const
    {
        auto* edit = control<QLineEdit>(field);
        edit->clear();
        QTest::keyClicks(edit, text);
        // Key clicks alone do not finish editing without a focus change, so the signal is emitted
        // by hand.
        emit edit->editingFinished();
    }

    QString stored(const QString& column, const QString& ruleId) const
    {
        QSqlQuery q(folder.db());
        // The column name is spliced into the SQL text because placeholders can stand only for
        // values.
        q.prepare(QStringLiteral("SELECT %1 FROM rule_post WHERE id=:id").arg(column));
        q.bindValue(QStringLiteral(":id"), ruleId.toInt());
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    std::unique_ptr<TFrm_pz_post> editor;
    QString ruleA, ruleB;
    // Counts calls to reopenWorkQuery made by the editor.
    int reopened = 0;
};

// Runs code on the next modal window of type W once it is up; answered() tells whether
// one came.
template <typename W> class ModalAnswer
{
public:
    // The timer ticks every 5 ms in whatever event loop is running, including the nested loop of a
    // modal window, so the window is found once it is up. Ticks with no modal W return at once;
    // the first tick that finds one stops the timer, so answer runs once. The object must be made
    // before the click that opens the window, and answered() stays false if none appears.
    explicit ModalAnswer(std::function<void(W&)> answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
            if (!window)
                return;
            m_timer.stop();
            m_answered = true;
            answer(*window);
        });
        m_timer.start(5);
    }
    bool answered() const { return m_answered; }

private:
    QTimer m_timer;
    bool m_answered = false;
};

// Matches the tree's actions by exact text; a miss records a non-fatal failure naming the text and
// returns nullptr.
QAction* treeAction(TFrm_pz_post& editor, const QString& text)
{
    for (QAction* action : editor.tree()->actions()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

} // namespace

// Each case reloads rule A's two stored parameters and clears ppsw. A case with a message expects
// that message from the save button, nothing written by apply and the save button left enabled; a
// case without one expects the grid written to paralistvalue and paralist and the save button
// disabled.
TEST_F(PostEditorTest, GridRowsAreCheckedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* name;
        std::function<void(PostEditorTest&)> edit;
        const char* message; // nullptr: the grid is saved
        const char* paralistvalue;
        const char* paralist;
    };
    // Messages number rows from 1, so a bad row index 1 is reported as item 2. Names are trimmed
    // before checks and before saving, as " username " and " tag " show; rule A stores username as
    // its user parameter.
    const Case cases[] = {
        {"user parameter in the grid",
         [](PostEditorTest& t) { t.setCell(1, 0, QStringLiteral(" username ")); },
         "用户参数不能在此设置，请修改第2项", nullptr, nullptr},
        {"password parameter in the grid",
         [](PostEditorTest& t) {
             // The password field must be left first so that a grid row named pw collides with it;
             // the added row is index 2.
             t.leave("E_ppsw", QStringLiteral("pw"));
             t.click("Btn_addpara");
             t.setCell(2, 0, QStringLiteral("pw"));
             t.setCell(2, 1, QStringLiteral("x"));
         },
         "密码参数不能在此设置，请修改第3项", nullptr, nullptr},
        {"blank name", [](PostEditorTest& t) { t.click("Btn_addpara"); }, "发布项参数名不能为空，请修改第3项",
         nullptr, nullptr},
        {"title without a value", [](PostEditorTest& t) { t.setCell(0, 1, QStringLiteral("  ")); },
         "参数标题的取值不能为空，请修改第1项", nullptr, nullptr},
        {"extra parameter without a value",
         [](PostEditorTest& t) {
             // Unlike the title, an added parameter may have an empty value: it is saved with
             // empty tags and its trimmed name is appended to paralist.
             t.click("Btn_addpara");
             t.setCell(2, 0, QStringLiteral(" tag "));
         },
         nullptr, "<@title@><[标题]><@/title@>\r\n<@body@><[正文]><@/body@>\r\n<@tag@><@/tag@>\r\n",
         "title\r\nbody\r\ntag\r\n"},
        {"row moved up",
         [](PostEditorTest& t) {
             // Row 1 must be current for Btn_up to swap it with row 0; both the values and the
             // names are saved in the new order.
             t.grid()->setCurrentCell(1, 0);
             t.click("Btn_up");
         },
         nullptr, "<@body@><[正文]><@/body@>\r\n<@title@><[标题]><@/title@>\r\n", "body\r\ntitle\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The UPDATE has no WHERE, so rule B gets the same values too; ppsw is set NULL so the
        // refused cases can expect an empty string.
        folder.exec(QStringLiteral("UPDATE rule_post SET paralist='title\r\nbody\r\n', "
                                   "paralistvalue='") +
                    kStoredParams + QStringLiteral("', ppsw=NULL"));
        // Messages are counted afresh for each case.
        prompts.shown.clear();
        open(ruleA);
        c.edit(*this);
        // Any grid edit enables the save button; only a successful save disables it again.
        EXPECT_TRUE(control<QPushButton>("Btn_savepara")->isEnabled());
        click("Btn_savepara");
        if (c.message) {
            // Refused by "保存", and again by "应用", which saves the grid first.
            EXPECT_EQ(prompts.shown, QStringList{QString::fromUtf8(c.message)});
            // Apply must add exactly one more message and write neither the grid nor other fields,
            // such as the password typed in one case.
            click("Btn_apply");
            EXPECT_EQ(prompts.shown.size(), 2);
            EXPECT_TRUE(control<QPushButton>("Btn_savepara")->isEnabled());
            EXPECT_EQ(stored(QStringLiteral("paralistvalue"), ruleA), kStoredParams);
            EXPECT_EQ(stored(QStringLiteral("ppsw"), ruleA), QString()); // nothing else written either
        } else {
            click("Btn_apply");
            EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(u'|').toStdString();
            EXPECT_FALSE(control<QPushButton>("Btn_savepara")->isEnabled());
            EXPECT_EQ(stored(QStringLiteral("paralistvalue"), ruleA), QString::fromUtf8(c.paralistvalue));
            EXPECT_EQ(stored(QStringLiteral("paralist"), ruleA), QString::fromUtf8(c.paralist));
        }
        // Destroyed so the next case's open() builds a new editor over the reset rows.
        editor.reset();
    }
}

// A name with a comma, backslash or percent sign shows one message and empties the cell, and the
// same cell reopens for editing on row 1. The persistent editor is closed after each name, so the
// next name's check cannot pass on the previous editor.
TEST_F(PostEditorTest, GridNameWithAFormCharacterIsEmptiedAndReopened)
{
    open(ruleA);
    for (const char* name : {"a,b", "a\\b", "x%y"}) {
        prompts.shown.clear();
        setCell(1, 0, QString::fromUtf8(name));
        EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("参数名不能含有“% < > = / \\ ' ,”等符号")})
            << name;
        EXPECT_EQ(grid()->item(1, 0)->text(), QString()) << name;
        // The cell reopens only after queued events run, so they are processed first.
        QCoreApplication::processEvents();
        EXPECT_EQ(grid()->currentRow(), 1);
        EXPECT_TRUE(grid()->viewport()->findChild<QLineEdit*>()) << "the cell is open for editing again";
        grid()->closePersistentEditor(grid()->item(1, 0));
    }
}

// Rule B has no rows, so the added row is row 0. Editing the value cell shows Btn_editvalue inside
// the grid, which opens Tfrm_posteditor modally; text entered there with LF comes back into the
// cell with CRLF, and saving wraps it in the x tags and writes x alone to paralist.
TEST_F(PostEditorTest, ValueEditedInTheParameterEditorKeepsItsLineBreak)
{
    open(ruleB);
    click("Btn_addpara");
    setCell(0, 0, QStringLiteral("x"));
    grid()->setCurrentCell(0, 1);
    grid()->editItem(grid()->item(0, 1));
    auto* more = grid()->findChild<QToolButton*>(QStringLiteral("Btn_editvalue"));
    ASSERT_TRUE(more);
    bool answered = false;
    QTimer timer;
    // The same polling as ModalAnswer, inline; started before the click because mouseClick returns
    // only after the modal window closes.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* window = qobject_cast<Tfrm_posteditor*>(QApplication::activeModalWidget());
        if (!window)
            return;
        timer.stop();
        answered = true;
        window->findChild<QPlainTextEdit*>(QStringLiteral("Memo_text"))->setPlainText(QStringLiteral("a\nb"));
        window->findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    timer.start(5);
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_TRUE(answered);
    EXPECT_EQ(grid()->item(0, 1)->text(), QStringLiteral("a\r\nb"));
    click("Btn_savepara");
    click("Btn_ok");
    EXPECT_EQ(stored(QStringLiteral("paralistvalue"), ruleB), QStringLiteral("<@x@>a\r\nb<@/x@>\r\n"));
    EXPECT_EQ(stored(QStringLiteral("paralist"), ruleB), QStringLiteral("x\r\n"));
}

// Unsaved edits, both a changed value and an added row, are dropped when another rule is selected:
// on return to A the stored rows are shown, the save and delete buttons are disabled, and OK
// writes nothing from the dropped edits.
TEST_F(PostEditorTest, UnsavedGridEditsVanishWhenAnotherRuleIsSelected)
{
    open(ruleA);
    setCell(0, 1, QStringLiteral("changed"));
    click("Btn_addpara");
    editor->tree()->selectRow(ruleB);
    // Rule B has no stored parameters, so its grid is empty.
    EXPECT_EQ(grid()->rowCount(), 0);
    editor->tree()->selectRow(ruleA);
    ASSERT_EQ(grid()->rowCount(), 2);
    EXPECT_EQ(grid()->item(0, 1)->text(), QStringLiteral("<[标题]>"));
    EXPECT_FALSE(control<QPushButton>("Btn_savepara")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("Btn_delpara")->isEnabled());
    click("Btn_ok");
    EXPECT_EQ(stored(QStringLiteral("paralistvalue"), ruleA), kStoredParams);
}

TEST_F(PostEditorTest, FieldsAreTidiedOrRefusedWhenLeft)
{
    open(ruleB);
    const std::pair<const char*, const char*> servers[] = {
        {"ftp://ftp.example.com", "ftp.example.com"},
        {"HTTP://files.example.com/", "files.example.com/"},
        {"Ftp://http://host", "host"},
        {"host.example.com", "host.example.com"},
    };
    // Apply after each value stores that value's tidied form before the next one replaces it.
    for (const auto& [typed, kept] : servers) {
        leave("E_FTPserver", QString::fromUtf8(typed));
        click("Btn_apply");
        EXPECT_EQ(stored(QStringLiteral("FTPserver"), ruleB), QString::fromUtf8(kept)) << typed;
    }

    // A forbidden character in the title parameter name shows one message and empties the field.
    leave("E_ptitle", QStringLiteral("a=b"));
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("名称不能含有“< > = / @ % ' ”等符号")});
    EXPECT_EQ(control<QLineEdit>("E_ptitle")->text(), QString());

    auto* names = control<QPlainTextEdit>("M_TransParas");
    // Lines are trimmed, blank ones dropped, and the rest joined with CRLF with no final line
    // break.
    names->setPlainText(QStringLiteral("  title \n\n \nbody"));
    click("Btn_apply");
    EXPECT_EQ(stored(QStringLiteral("TransParas"), ruleB), QStringLiteral("title\r\nbody"));
}

// Reply and web publishing clear each other: checking one unchecks the other and switches the
// enabled fields, the reply address for reply, the login address and cookies for web publishing.
// Both flags are written as 0 or 1, on apply and on OK alike.
TEST_F(PostEditorTest, ReplyAndWebPublishingExcludeEachOther)
{
    open(ruleA);
    auto* reply = control<QCheckBox>("CK_isreply");
    auto* web = control<QCheckBox>("CK_isloginpost");
    ASSERT_TRUE(reply->isChecked());
    EXPECT_TRUE(control<QLineEdit>("E_URLreply")->isEnabled());
    EXPECT_FALSE(control<QLineEdit>("E_postaddurl")->isEnabled());

    web->click();
    EXPECT_FALSE(reply->isChecked());
    EXPECT_FALSE(control<QLineEdit>("E_URLreply")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("E_postaddurl")->isEnabled());
    EXPECT_TRUE(control<QPlainTextEdit>("M_postcookies")->isEnabled());
    click("Btn_apply");
    EXPECT_EQ(stored(QStringLiteral("isreply"), ruleA), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("isloginpost"), ruleA), QStringLiteral("1"));

    reply->click();
    EXPECT_FALSE(web->isChecked());
    click("Btn_ok");
    EXPECT_EQ(stored(QStringLiteral("isreply"), ruleA), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("isloginpost"), ruleA), QStringLiteral("0"));
}

// The login browser is replaced by a function that records the URL and returns a fixed cookie
// string. With no login address the button shows a message and never calls it; with one, the
// returned cookies fill the cookie field. OK then stores both, leaves rule B selected, calls
// reopenWorkQuery once and writes rule B to recpost in base.
TEST_F(PostEditorTest, LoginCookiesFillTheCookieFieldAndTheSelectedRuleIsRemembered)
{
    QString openedOn;
    InstallLoginBrowser([&](QWidget*, const QString& url) -> std::optional<QString> {
        openedOn = url;
        return QStringLiteral("sid=1; user=me");
    });
    open(ruleB);
    control<QCheckBox>("CK_isloginpost")->click();
    click("Btn_getcookies");
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("请填写正确登录网址")});
    EXPECT_TRUE(openedOn.isEmpty());

    control<QLineEdit>("E_postaddurl")->setText(QStringLiteral("http://t/login"));
    click("Btn_getcookies");
    EXPECT_EQ(openedOn, QStringLiteral("http://t/login"));
    EXPECT_EQ(control<QPlainTextEdit>("M_postcookies")->toPlainText(), QStringLiteral("sid=1; user=me"));
    click("Btn_ok");
    // Reset right after use, so no later test reaches this lambda or the local it captured.
    InstallLoginBrowser({});
    EXPECT_EQ(stored(QStringLiteral("postcookies"), ruleB), QStringLiteral("sid=1; user=me"));
    EXPECT_EQ(stored(QStringLiteral("postaddurl"), ruleB), QStringLiteral("http://t/login"));
    EXPECT_EQ(editor->selectedRuleId(), ruleB);
    EXPECT_EQ(reopened, 1);
    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT recpost FROM base")) && q.next());
    EXPECT_EQ(q.value(0).toString(), ruleB);
}

// Export shows the rule text in Tfrm_IO, read before the window is rejected; it begins with a
// fixed header. Importing it back while rule A exists asks a question, and the scripted false
// leads to a new row named A(1), which is selected and shows its two parameter rows. Parameter
// import then appends two rows, and saving writes them to the copy only.
TEST_F(PostEditorTest, RuleTextsAndParameterTextsGoThroughTheImportExportWindow)
{
    open(ruleA);
    QString exported;
    ModalAnswer<Tfrm_IO> exportWindow([&](Tfrm_IO& w) {
        exported = w.text();
        w.reject();
    });
    treeAction(*editor, QStringLiteral("导出..."))->trigger();
    ASSERT_TRUE(exportWindow.answered());
    EXPECT_TRUE(exported.startsWith(QStringLiteral("# MV发布规则文本"))) << exported.toStdString();

    prompts.answers = {false}; // a rule named A exists: import under a new name
    ModalAnswer<Tfrm_IO> importWindow([&](Tfrm_IO& w) {
        w.findChild<QPlainTextEdit*>(QStringLiteral("M_text"))->setPlainText(exported);
        w.findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    treeAction(*editor, QStringLiteral("导入..."))->trigger();
    ASSERT_TRUE(importWindow.answered());
    // The imported copy becomes the selected row, so its id is read from the tree.
    const QString copy = editor->tree()->selectedRowId();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_NE(copy, ruleA);
    EXPECT_EQ(stored(QStringLiteral("name"), copy), QStringLiteral("A(1)"));
    EXPECT_EQ(control<QLabel>("DBText_name")->text(), QStringLiteral("A(1)"));
    EXPECT_EQ(grid()->rowCount(), 2);

    // Entries are separated by a "<%~%>" line; in each, the text before "=" is the name and the
    // rest is the value, which may span lines and is kept with CRLF. The two imported rows follow
    // the two existing ones.
    ModalAnswer<Tfrm_IO> params([&](Tfrm_IO& w) {
        w.findChild<QPlainTextEdit*>(QStringLiteral("M_text"))
            ->setPlainText(QStringLiteral("a=1\n<%~%>\nb=x\ny"));
        w.findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    click("Btn_importpara");
    ASSERT_TRUE(params.answered());
    ASSERT_EQ(grid()->rowCount(), 4);
    EXPECT_EQ(grid()->item(3, 1)->text(), QStringLiteral("x\r\ny"));
    click("Btn_savepara");
    click("Btn_ok");
    EXPECT_EQ(stored(QStringLiteral("paralistvalue"), copy),
              kStoredParams + QStringLiteral("<@a@>1<@/a@>\r\n<@b@>x\r\ny<@/b@>\r\n"));
    // Edits on the copy leave the source rule as it was.
    EXPECT_EQ(stored(QStringLiteral("paralistvalue"), ruleA), kStoredParams);
}

// Runs the main window over a session on the test folder. Double-clicking the plan opens
// TFrm_plan; its Btn_post opens the publishing editor on the plan's first rule, where the nested
// answer selects the second rule and presses OK, and the scripted yes accepts it for the plan.
// After the plan editor's OK the plan stores the second rule, and the main menu item then opens
// the editor on that rule as the last one selected.
TEST(PostEditorWiring, PlanEditorButtonOpensTheEditorAndOffersTheRuleChosenThere)
{
    test::TestFolder folder;
    const auto rule = [&](const char* name) {
        return QString::number(folder.insert(QStringLiteral("rule_post"),
                                             {{QStringLiteral("name"), QString::fromUtf8(name)},
                                              {QStringLiteral("g_id"), 4},
                                              {QStringLiteral("URLpost"), QStringLiteral("http://t/")},
                                              {QStringLiteral("ptitle"), QStringLiteral("title")}}));
    };
    const QString first = rule("w1");
    const QString second = rule("w2");
    const QString plan =
        QString::number(folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("甲")},
                                                               {QStringLiteral("g_id"), 1},
                                                               {QStringLiteral("rulepost"), first.toInt()}}));
    test::ScriptedPrompts prompts;
    prompts.answers = {true}; // use the rule chosen in the publishing rule editor
    AppSession session{folder.path(), {QStringLiteral("mossgrove")}};
    QString error;
    ASSERT_TRUE(session.open(&error)) << error.toStdString();
    {
        TFrm_work window(session, {});
        window.show();

        QString shownFirst;
        ModalAnswer<TFrm_plan> planEditor([&](TFrm_plan& editor) {
            // Made before clicking Btn_post because that click blocks until the publishing editor
            // closes; deleted once the click returns.
            auto* postEditor = new ModalAnswer<TFrm_pz_post>([&](TFrm_pz_post& post) {
                shownFirst = post.tree()->selectedRowId();
                post.tree()->selectRow(second);
                post.findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
            });
            editor.findChild<QPushButton*>(QStringLiteral("Btn_post"))->click();
            delete postEditor;
            editor.findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
        });
        PlanTree& tree = *window.planTree();
        // The signal is emitted directly, so no mouse position in the tree matters; it returns
        // once the plan editor has closed.
        emit tree.itemDoubleClicked(tree.planItem(plan), 0);
        ASSERT_TRUE(planEditor.answered());
        EXPECT_EQ(shownFirst, first);
        EXPECT_TRUE(prompts.saw(QStringLiteral("使用新选择的发布规则")));

        // The main menu's item opens the editor on the rule last selected in it.
        QString shownAgain;
        ModalAnswer<TFrm_pz_post> fromMenu([&](TFrm_pz_post& post) {
            EXPECT_EQ(post.windowTitle(), QStringLiteral("发布配置"));
            shownAgain = post.tree()->selectedRowId();
            post.findChild<QPushButton*>(QStringLiteral("Btn_cancel"))->click();
        });
        // Searches each top-level menu for the item by text; a later match replaces an earlier
        // one.
        QAction* item = nullptr;
        for (QAction* menu : window.menuBar()->actions()) {
            for (QAction* action : menu->menu() ? menu->menu()->actions() : QList<QAction*>{}) {
                if (action->text() == QStringLiteral("发布配置"))
                    item = action;
            }
        }
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        ASSERT_TRUE(fromMenu.answered());
        EXPECT_EQ(shownAgain, second);
    }
    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT rulepost FROM plan WHERE id=") + plan) && q.next());
    EXPECT_EQ(q.value(0).toString(), second);
    session.close();
}

// With transmod 0 the first language list is shown and the stored TransLang picks its entry.
// Switching service hides that list and shows the other one with no current entry when it lacks
// the stored value; apply then changes transmod but keeps TransLang. Choosing an entry stores its
// value, and proxy index 2 enables the proxy host and password fields and is stored as that index.
TEST_F(PostEditorTest, LanguageListFollowsTheServiceAndProxyFieldsTheProxyKind)
{
    folder.exec(QStringLiteral("UPDATE rule_post SET transmod=0, TransLang=5 WHERE name='B'"));
    open(ruleB);
    auto* google = control<QComboBox>("CB_langgoogle");
    auto* youdao = control<QComboBox>("CB_langyoudao");
    EXPECT_FALSE(google->isHidden());
    EXPECT_TRUE(youdao->isHidden());
    EXPECT_EQ(google->currentText(), QStringLiteral("中文到繁体中文"));

    // Youdao has no entry for the stored pair: it shows none and the pair stays stored.
    control<QAbstractButton>("RB_youdao")->click();
    EXPECT_TRUE(google->isHidden());
    EXPECT_FALSE(youdao->isHidden());
    EXPECT_EQ(youdao->currentIndex(), -1);
    click("Btn_apply");
    EXPECT_EQ(stored(QStringLiteral("transmod"), ruleB), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("TransLang"), ruleB), QStringLiteral("5"));

    youdao->setCurrentIndex(youdao->findText(QStringLiteral("英文到中文")));
    // setCurrentIndex does not emit activated, so it is emitted by hand as a user's choice would
    // be.
    emit youdao->activated(youdao->currentIndex());
    click("Btn_apply");
    EXPECT_EQ(stored(QStringLiteral("TransLang"), ruleB), QStringLiteral("2"));

    auto* proxy = control<QComboBox>("CB_ftpisproxy");
    auto* proxyHost = control<QLineEdit>("E_ftpproxyurl");
    EXPECT_FALSE(proxyHost->isEnabled());
    proxy->setCurrentIndex(2);
    EXPECT_TRUE(proxyHost->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("E_ftpproxypwd")->isEnabled());
    click("Btn_ok");
    EXPECT_EQ(stored(QStringLiteral("ftpisproxy"), ruleB), QStringLiteral("2"));
}

// Each option starts unchecked on rule A; checking it and applying stores 1 for A while B keeps 0,
// so the option is kept per rule. The loop runs box by box, so the second pass also has the first
// option set.
TEST_F(PostEditorTest, BlankBodyAndConnectionReuseOptionsAreStoredPerRule)
{
    open(ruleA);
    for (const auto& [box, column] :
         {std::pair{"CK_emptybody", "emptybody"}, std::pair{"reuseConnections", "reuseconn"}}) {
        SCOPED_TRACE(column);
        auto* check = control<QCheckBox>(box);
        EXPECT_FALSE(check->isChecked());
        check->click();
        click("Btn_apply");
        EXPECT_EQ(stored(QString::fromLatin1(column), ruleA), QStringLiteral("1"));
        EXPECT_EQ(stored(QString::fromLatin1(column), ruleB), QStringLiteral("0"));
    }
}

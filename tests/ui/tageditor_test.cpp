/*
 * Tests the tag editors (Tfrm_editor, opened with a mode number, and Tfrm_posteditor), the
 * TInputDlg windows they open, and the login-cookie prompt. Editors are shown without blocking,
 * but their input windows are modal, so an InputAnswer created before a button press fills and
 * closes the window from a timer. ScriptedPrompts records each refusal message. Checks cover the
 * text an editor ends with, the selection it makes when refusing OK, and the answer string the
 * input window builds from its fields.
 */
#include "config/inputwindow.h"
#include "config/loginbrowser.h"
#include "config/posteditor.h"
#include "config/tageditor.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Answers the next input window the test causes: fill sets its fields, then OK or Cancel
// is pressed. answered() tells whether a window came at all.
class InputAnswer
{
public:
    // Must be created before the press that opens the window, because the press blocks while the
    // modal window runs; every 5 ms the timer looks for it.
    InputAnswer(std::function<void(TInputDlg&)> fill, bool ok = true)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, fill, ok] {
            // Other modal widgets, or none, give nullptr, and the timer keeps polling.
            auto* window = qobject_cast<TInputDlg*>(QApplication::activeModalWidget());
            if (!window)
                return;
            // Stopped before filling, so only the first input window is answered; if none ever
            // opens, answered() stays false.
            m_timer.stop();
            m_answered = true;
            fill(*window);
            // Clicks OK when ok is true, else Cancel.
            QTest::mouseClick(window->findChild<QPushButton*>(ok ? "Btn_ok" : "Btn_cancel"), Qt::LeftButton);
        });
        m_timer.start(5);
    }
    bool answered() const { return m_answered; }

private:
    QTimer m_timer;
    bool m_answered = false;
};

void setText(TInputDlg& w, const char* field, const QString& text)
{
    w.findChild<QLineEdit*>(field)->setText(text);
}

// Sets the least and most counts on the spin boxes of an input window.
void repeatCounts(TInputDlg& w, int least, int most)
{
    w.findChild<QSpinBox*>("Spin_min")->setValue(least);
    w.findChild<QSpinBox*>("Spin_max")->setValue(most);
}

class TagEditorTest : public ::testing::Test
{
protected:
    // Opens the editor without blocking, the caret at the end of the text.
    template <typename Editor, typename... Args> std::unique_ptr<Editor> open(Args&&... args)
    {
        auto editor = std::make_unique<Editor>(std::forward<Args>(args)...);
        editor->show();
        memo(*editor)->moveCursor(QTextCursor::End);
        return editor;
    }
    static QPlainTextEdit* memo(QWidget& w) { return w.findChild<QPlainTextEdit*>("Memo_text"); }
    // QAbstractButton covers both push and tool buttons found by name.
    static void press(QWidget& w, const char* button)
    {
        QTest::mouseClick(w.findChild<QAbstractButton*>(button), Qt::LeftButton);
    }

    test::ScriptedPrompts prompts;
};

} // namespace

// The first free number goes in: "1 and 3" gets 2, an unnumbered tag counts as 1 whatever its
// case, empty text gets 1, and with 1 to 9 all used the insert is refused and the text kept.
TEST_F(TagEditorTest, ParameterTakesTheFirstFreeNumber)
{
    struct Case
    {
        const char* text;
        const char* result; // nullptr: refused
    };
    const Case cases[] = {
        {"<%itemdata1%>x<%itemdata3%>", "<%itemdata1%>x<%itemdata3%><%itemdata2%>"},
        {"<%ITEMdata%>", "<%ITEMdata%><%itemdata2%>"}, // the unnumbered tag is the first
        {"", "<%itemdata1%>"},
        {"<%itemdata1%><%itemdata2%><%itemdata3%><%itemdata4%><%itemdata5%><%itemdata6%><%itemdata7%><%"
         "itemdata8%><%itemdata9%>",
         nullptr},
    };
    for (const Case& c : cases) {
        prompts.shown.clear();
        auto editor = open<Tfrm_editor>(1, QString::fromLatin1(c.text));
        press(*editor, "Btn_param");
        EXPECT_EQ(editor->text(), QString::fromLatin1(c.result ? c.result : c.text)) << c.text;
        EXPECT_EQ(prompts.saw(QStringLiteral("不能插入更多参数标记")), c.result == nullptr) << c.text;
    }
}

TEST_F(TagEditorTest, RandomPositionOnlyOnce)
{
    auto editor = open<Tfrm_editor>(1, QStringLiteral("abc"));
    InputAnswer answer([](TInputDlg& w) {
        // Least 5 and most 2 are entered reversed; the tag stores them ordered, as 2-5.
        w.findChild<QSpinBox*>("Spin_min")->setValue(5);
        w.findChild<QSpinBox*>("Spin_max")->setValue(2);
    });
    press(*editor, "Btn_randompos");
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(editor->text(), QStringLiteral("abc<%p=2-5%>"));

    InputAnswer second([](TInputDlg&) {});
    // A second random-position tag is refused before any input window opens.
    press(*editor, "Btn_randompos");
    EXPECT_FALSE(second.answered());
    EXPECT_TRUE(prompts.saw(QStringLiteral("此标记已存在，不能重复插入")));
    EXPECT_EQ(editor->text(), QStringLiteral("abc<%p=2-5%>"));
}

TEST_F(TagEditorTest, StepReplacesTheSelectionAndThePreviewFollows)
{
    auto editor = open<Tfrm_editor>(3, QStringLiteral("http://a/list_9.html"));
    QTextCursor cursor = memo(*editor)->textCursor();
    // Selects the "9" of list_9 (characters 14 to 15), which the step tag replaces.
    cursor.setPosition(14);
    cursor.setPosition(15, QTextCursor::KeepAnchor);
    memo(*editor)->setTextCursor(cursor);
    InputAnswer answer([](TInputDlg& w) {
        setText(w, "Edit_start", QStringLiteral("1"));
        setText(w, "Edit_end", QStringLiteral("10"));
        w.findChild<QDoubleSpinBox*>("Spin_step")->setValue(1);
        w.findChild<QCheckBox*>("Chk_loop")->setChecked(false);
    });
    press(*editor, "Btn_step");
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(editor->text(), QStringLiteral("http://a/list_<%s=noloop,1,10,1,1%>.html"));
    const QStringList preview =
        editor->findChild<QPlainTextEdit*>("Memo_preview")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(preview.size(), 10);
    EXPECT_EQ(preview.first(), QStringLiteral("http://a/list_1.html"));
    EXPECT_EQ(preview.last(), QStringLiteral("http://a/list_10.html"));
}

TEST_F(TagEditorTest, CancelledInputInsertsNothing)
{
    // A new list URL starts as "http://", selected: a cancelled step must not wipe it.
    auto urlEditor = open<Tfrm_editor>(3, QString());
    memo(*urlEditor)->selectAll();
    for (const char* button : {"Btn_step", "Btn_subloop", "Btn_time"}) {
        InputAnswer cancel([](TInputDlg&) {}, false);
        press(*urlEditor, button);
        ASSERT_TRUE(cancel.answered()) << button;
        EXPECT_EQ(urlEditor->text(), QStringLiteral("http://")) << button;
        EXPECT_EQ(memo(*urlEditor)->textCursor().selectedText(), QStringLiteral("http://")) << button;
    }
    auto findEditor = open<Tfrm_editor>(1, QStringLiteral("keep"));
    // Text typed into the cancelled window must not reach the editor.
    InputAnswer cancel([](TInputDlg& w) { w.findChild<QPlainTextEdit*>("Memo_text")->setPlainText("1-9"); },
                       false);
    press(*findEditor, "Btn_noeq");
    ASSERT_TRUE(cancel.answered());
    EXPECT_EQ(findEditor->text(), QStringLiteral("keep"));
}

TEST_F(TagEditorTest, WholeTextTagsReplaceTheText)
{
    // The not-equal and null tags replace the whole text rather than insert at the caret.
    auto editor = open<Tfrm_editor>(1, QStringLiteral("old"));
    InputAnswer answer(
        [](TInputDlg& w) { w.findChild<QPlainTextEdit*>("Memo_text")->setPlainText("1-99,abc"); });
    press(*editor, "Btn_noeq");
    EXPECT_EQ(editor->text(), QStringLiteral("<%eq!=1-99,abc%>"));
    press(*editor, "Btn_null");
    EXPECT_EQ(editor->text(), QStringLiteral("<%null%>"));
}

TEST_F(TagEditorTest, MenusAndInputsBuildTheirLabels)
{
    auto replacement = open<Tfrm_editor>(2, QString());
    // The button inserts the first parameter tag, and the menu actions append theirs, as the
    // expected text shows.
    press(*replacement, "Btn_param1");
    replacement->findChild<QAction*>("Act_param5")->trigger();
    replacement->findChild<QAction*>("Act_title")->trigger();
    EXPECT_EQ(replacement->text(), QStringLiteral("<%itemdata1%><%itemdata5%><[标题]>"));

    auto post = open<Tfrm_posteditor>(QStringLiteral("x="));
    // The item name is trimmed, so " 正文 " becomes <[正文]>.
    InputAnswer item([](TInputDlg& w) { setText(w, "Edit_line", QStringLiteral(" 正文 ")); });
    press(*post, "Btn_data");
    // Year button, a typed "/", then the month button build the format y/M.
    InputAnswer time([](TInputDlg& w) {
        QTest::mouseClick(w.findChild<QToolButton*>("Btn_year"), Qt::LeftButton);
        w.findChild<QLineEdit*>("Edit_format")->insert(QStringLiteral("/"));
        QTest::mouseClick(w.findChild<QToolButton*>("Btn_cnMonth"), Qt::LeftButton);
    });
    press(*post, "Btn_time");
    EXPECT_EQ(post->text(), QStringLiteral("x=<[正文]><[time=y/M]>"));
}

TEST_F(TagEditorTest, OkChecksTheMarkupAndSelectsTheMisuse)
{
    struct Case
    {
        int mode; // 0: the publishing parameter editor
        const char* text;
        const char* message; // nullptr: accepted
        const char* selected;
        int selectionStart;
    };
    const Case cases[] = {
        {1, "<%var%><%var%>", "标记使用错误，请修改", "<%var%><%var%>", 0},
        // Line breaks are one character in the editor and two in the stored text.
        {1, "a\r\nb\r\n<%var%><%itemdata2%>", "标记使用错误，请修改", "<%var%><%itemdata2%>", 4},
        {3, "http://a/<%l=loop,1,2,1,1%>/<%l=loop,1,2,1,1%>", "标记使用错误，不能重复使用子循环",
         "<%l=loop,1,2,1,1%>", 9},
        {0, "a=<[b<[c]>", "标记使用错误，请修改", "<[b<[", 2},
        {1, "a\r\n<%var%>", nullptr, "", 0},
        {2, "<%var%><%var%>", nullptr, "", 0}, // a replacement text is never checked
    };
    for (const Case& c : cases) {
        prompts.shown.clear();
        const QString text = QString::fromUtf8(c.text);
        std::unique_ptr<TagEditorBase> editor;
        if (c.mode == 0)
            editor = open<Tfrm_posteditor>(text);
        else
            editor = open<Tfrm_editor>(c.mode, text);
        press(*editor, "Btn_ok");
        // Accepted text comes back exactly as given, line breaks included, with no prompt.
        if (!c.message) {
            EXPECT_EQ(editor->result(), QDialog::Accepted) << c.text;
            EXPECT_EQ(editor->text(), text) << c.text;
            EXPECT_TRUE(prompts.shown.isEmpty()) << c.text;
            continue;
        }
        // A refused OK keeps the editor open, shows one message and selects the misused markup.
        EXPECT_TRUE(editor->isVisible()) << c.text;
        EXPECT_EQ(prompts.shown, QStringList{QString::fromUtf8(c.message)}) << c.text;
        const QTextCursor cursor = memo(*editor)->textCursor();
        EXPECT_EQ(cursor.selectedText(), QString::fromUtf8(c.selected)) << c.text;
        EXPECT_EQ(cursor.selectionStart(), c.selectionStart) << c.text;
    }
}

TEST_F(TagEditorTest, InputWindowAnswers)
{
    struct Case
    {
        int mode;
        std::function<void(TInputDlg&)> fill;
        const char* answer;
    };
    // Mode 3 repeats the start as typed ("001") in the last field; unchanged mode 3 gives
    // loop,5,1,1,5; mode 4 gives loop even with Loop unticked; equal counts give one number, and
    // reversed counts are ordered as 1-100.
    const Case cases[] = {
        {3,
         [](TInputDlg& w) {
             setText(w, "Edit_start", QStringLiteral("001"));
             setText(w, "Edit_end", QStringLiteral("100"));
         },
         "noloop,001,100,1,001"},
        {3, [](TInputDlg& w) { w.findChild<QCheckBox*>("Chk_loop")->setChecked(true); }, "loop,5,1,1,5"},
        {4, [](TInputDlg& w) { w.findChild<QCheckBox*>("Chk_loop")->setChecked(false); }, "loop,5,1,1,5"},
        {6, [](TInputDlg& w) { repeatCounts(w, 3, 3); }, "3"},
        {6, [](TInputDlg& w) { repeatCounts(w, 100, 1); }, "1-100"},
        {2, [](TInputDlg& w) { w.findChild<QPlainTextEdit*>("Memo_text")->setPlainText("a\nb"); }, "a\r\nb"},
    };
    for (const Case& c : cases) {
        TInputDlg window(c.mode, QStringLiteral("?"));
        c.fill(window);
        EXPECT_EQ(window.answer(), QString::fromUtf8(c.answer)) << c.mode << c.answer;
    }
    TInputDlg line(1, QStringLiteral("?"));
    line.show();
    // Sixty characters are typed, but the line field keeps only 50.
    QTest::keyClicks(line.findChild<QLineEdit*>("Edit_line"), QString(60, u'x'));
    EXPECT_EQ(line.answer().size(), 50);
}

TEST_F(TagEditorTest, CounterFieldsTakeOnlyIntegers)
{
    TInputDlg window(3, QStringLiteral("请设置各栏数值："));
    window.show();
    auto* start = window.findChild<QLineEdit*>("Edit_start");
    start->clear();
    // Letters and the minus sign are filtered as typed, leaving "12".
    QTest::keyClicks(start, QStringLiteral("1a2-"));
    EXPECT_EQ(start->text(), QStringLiteral("12")); // letters and signs never get in

    // The dot and the 5 may get in, but OK refuses the value, shows the message, and leaves text
    // that parses as an integer.
    QTest::keyClicks(start, QStringLiteral(".5"));
    press(window, "Btn_ok");
    EXPECT_TRUE(prompts.saw(QStringLiteral("此处必须为数字")));
    EXPECT_NE(window.result(), QDialog::Accepted);
    bool ok = false;
    start->text().toLongLong(&ok);
    EXPECT_TRUE(ok) << start->text().toStdString();

    auto* end = window.findChild<QLineEdit*>("Edit_end");
    // Set directly, bypassing typing; the first OK puts 1 in its place, and the second is then
    // accepted.
    end->setText(QStringLiteral("99999999999999999999")); // beyond 64 bits, pasted
    press(window, "Btn_ok");
    EXPECT_EQ(end->text(), QStringLiteral("1"));
    press(window, "Btn_ok");
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST(LoginCookies, AnUnusableAddressOpensNoBrowser)
{
    test::ScriptedPrompts prompts;
    QStringList opened;
    // Records each address the browser is opened with and returns a fixed cookie string.
    InstallLoginBrowser([&opened](QWidget*, const QString& url) -> std::optional<QString> {
        opened << url;
        return QStringLiteral("sid=1");
    });
    for (const char* url : {"", "http://", "  "}) {
        prompts.shown.clear();
        EXPECT_EQ(AskLoginCookies(nullptr, QString::fromLatin1(url)), std::nullopt) << url;
        EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("请填写正确登录网址")}) << url;
    }
    // None of the refused addresses opened the browser.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(AskLoginCookies(nullptr, QStringLiteral("http://a/login")), QStringLiteral("sid=1"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://a/login")});
    // The empty hook uninstalls the browser so later tests do not reach it.
    InstallLoginBrowser({});
}

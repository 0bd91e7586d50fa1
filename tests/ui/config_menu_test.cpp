/*
 * Tests the main window's configuration menu over a test folder. Each menu item is triggered by
 * its text, and a zero-delay timer reaches into any modal dialog it opens. The timer records the
 * dialog's class name, lets a test handler fill it in, and rejects it if it is still visible.
 * ScriptedPrompts supplies input text and records each prompt shown. Together they check when the
 * lock password is asked for, how the lock is set and cleared through Tfrm_lockreg, and that the
 * main window's work list is empty only while the list window is open.
 */
#include "config/frm_lockreg.h"
#include "main/frm_work.h"
#include "main/worklistmodel.h"
#include "run/session.h"
#include "storage/lockpassword.h"
#include "support/testdb.h"
#include "ui/scriptedprompts.h"
#include "ui/windowdriver.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// The main window over a fresh folder, its menu items found by their text.
class ConfigMenuTest : public ::testing::Test
{
protected:
    // The ASSERT in this helper returns only from open(), leaving window null. Every test calls
    // open() before touching the window.
    void open()
    {
        QString error;
        ASSERT_TRUE(session.open(&error)) << error.toStdString();
        window = std::make_unique<TFrm_work>(session);
    }
    // The window is destroyed before the session it was built on is closed.
    ~ConfigMenuTest() override
    {
        window.reset();
        session.close();
    }

    QAction* item(const QString& text) const { return test::menuItem(*window, text); }

    // Chooses a menu item; the modal window it opens (if any) is handed to handle, which
    // must close it. Returns the class name of the window that opened.
    QString choose(const QString& text, std::function<void(QDialog*)> handle = {})
    {
        QString opened;
        // The timer fires once a modal dialog's own event loop runs, while trigger() is still
        // blocked. If no modal dialog opens, it fires at processEvents below and opened stays
        // empty.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened = QString::fromLatin1(dialog->metaObject()->className());
                if (handle)
                    handle(dialog);
                // Rejects the dialog only if the handler has not already closed it.
                if (dialog->isVisible())
                    dialog->reject();
            }
        });
        item(text)->trigger();
        // Runs the pending timer when no dialog was opened to block inside trigger().
        QCoreApplication::processEvents();
        return opened;
    }

    test::TestFolder folder;
    AppSession session{folder.path(), {QStringLiteral("mossgrove")}};
    std::unique_ptr<TFrm_work> window;
    test::ScriptedPrompts prompts;
};

} // namespace

TEST_F(ConfigMenuTest, LockAsksOnceAtTheNextWindowAndAnOldBase64PasswordStillUnlocks)
{
    folder.exec(QStringLiteral("UPDATE base SET lockpwd='MTIz'")); // "123" as older versions stored it
    open();
    // A password already stored in the base row makes the session start locked.
    ASSERT_TRUE(session.settings().configLocked);

    const QString ask = QStringLiteral("请输入锁定密码：");
    // A wrong answer shows the password prompt and then an error, and no window opens.
    prompts.inputs = {QStringLiteral("124")};
    EXPECT_EQ(choose(QStringLiteral("基本设置")), QString());
    EXPECT_EQ(prompts.shown, (QStringList{ask, QStringLiteral("您输入的密码错误")}));

    prompts.shown.clear();
    prompts.inputs = {QStringLiteral("123")};
    // The right password unlocks the configuration, so the next window opens without asking again.
    EXPECT_EQ(choose(QStringLiteral("基本设置")), QStringLiteral("mossgrove::Tfrm_base"));
    EXPECT_EQ(choose(QStringLiteral("未发布文章")), QStringLiteral("mossgrove::TFrm_list"));
    EXPECT_EQ(prompts.shown, QStringList{ask}); // once only

    prompts.shown.clear();
    // 锁定 locks again and says so, so the next configuration window asks once more.
    choose(QStringLiteral("锁定"));
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("软件配置窗口已经锁定")});
    prompts.inputs = {QStringLiteral("123")};
    EXPECT_EQ(choose(QStringLiteral("锁定设置")), QStringLiteral("mossgrove::Tfrm_lockreg"));
    EXPECT_EQ(choose(QStringLiteral("已发布文章")), QStringLiteral("mossgrove::TFrm_clist"));
    EXPECT_EQ(prompts.shown.count(ask), 1);

    // The about window asks nothing, even while locked.
    session.settings().configLocked = true;
    prompts.shown.clear();
    EXPECT_EQ(choose(QStringLiteral("关于 MV")), QStringLiteral("mossgrove::TFrm_about"));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(ConfigMenuTest, LockWithoutAPasswordOpensTheLockWindowFirst)
{
    open();
    // Cancelling the lock window leaves nothing to lock with.
    EXPECT_EQ(choose(QStringLiteral("锁定")), QStringLiteral("mossgrove::Tfrm_lockreg"));
    EXPECT_FALSE(session.settings().configLocked);
    EXPECT_TRUE(prompts.shown.isEmpty());

    // Entering the same new password twice and pressing OK stores it and locks at once.
    // VerifyLockPassword then accepts pw1 against the stored value.
    choose(QStringLiteral("锁定"), [](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("Edt_newpwd"))->setText(QStringLiteral("pw1"));
        dialog->findChild<QLineEdit*>(QStringLiteral("Edt_repeatpwd"))->setText(QStringLiteral("pw1"));
        dialog->findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    EXPECT_TRUE(session.settings().configLocked);
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("软件配置窗口已经锁定")});
    EXPECT_TRUE(VerifyLockPassword(QStringLiteral("pw1"), session.settings().base.lockpwd));

    // Clearing it goes through the account of the base row, then an empty password:
    // the lock is off, and "锁定" has nothing to lock with.
    folder.exec(QStringLiteral("UPDATE base SET username='admin', pwd='xyzc2VjcmV0'"));
    prompts.shown.clear();
    // 锁定设置 opens while locked, so the lock password pw1 is asked first. The handler then enters
    // the base row's account, resets, and confirms.
    prompts.inputs = {QStringLiteral("pw1")};
    choose(QStringLiteral("锁定设置"), [](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("Edt_username"))->setText(QStringLiteral("admin"));
        dialog->findChild<QLineEdit*>(QStringLiteral("Edt_userpwd"))->setText(QStringLiteral("secret"));
        dialog->findChild<QPushButton*>(QStringLiteral("Btn_reset"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    EXPECT_TRUE(session.settings().base.lockpwd.isEmpty());
    EXPECT_FALSE(session.settings().configLocked);
    // With an empty password, 锁定 opens the lock window again instead of locking.
    EXPECT_EQ(choose(QStringLiteral("锁定")), QStringLiteral("mossgrove::Tfrm_lockreg"));
    EXPECT_FALSE(session.settings().configLocked);
    EXPECT_EQ(choose(QStringLiteral("基本设置")), QStringLiteral("mossgrove::Tfrm_base"));
    // The prompt from 锁定设置 is the only one since the reset; 基本设置 no longer asks.
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("请输入锁定密码：")});
}

TEST_F(ConfigMenuTest, ListWindowHandsTheWorkQueryBackWhenItCloses)
{
    folder.insert(QStringLiteral("list"), {{QStringLiteral("title"), QStringLiteral("待发")}});
    open();
    ASSERT_EQ(window->workModel()->rowCount(), 1);
    int rowsWhileOpen = -1;
    // Sampled inside the handler while the list window is still open. The count must be 0 then and
    // 1 again after the window closes.
    choose(QStringLiteral("未发布文章"), [&](QDialog*) { rowsWhileOpen = window->workModel()->rowCount(); });
    EXPECT_EQ(rowsWhileOpen, 0);
    EXPECT_EQ(window->workModel()->rowCount(), 1);
}

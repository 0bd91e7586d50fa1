/*
 * Tests the settings window (Tfrm_base) and the lock-password window (Tfrm_lockreg) against a
 * temporary program folder. They check what the windows write to the base row, the ini file, a
 * RunState and the autostart entry. The fixture points XDG_CONFIG_HOME at a temporary directory
 * before settings are loaded and restores it afterwards, so autostart entries land inside that
 * directory. The ScriptedPrompts member records every message box, and tests assert on its shown
 * list. Windows live in their own blocks, and stored values are read after each block closes.
 */
#include "base/runstate.h"
#include "config/autostart.h"
#include "config/frm_base.h"
#include "config/frm_lockreg.h"
#include "config/radiochoice.h"
#include "config/useragentprobe.h"
#include "storage/inifile.h"
#include "storage/lockpassword.h"
#include "storage/settings.h"
#include "support/testdb.h"
#include "ui/scriptedprompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// A program folder with its settings read as at start, and the autostart folder
// redirected into a temporary directory.
class SettingsWindowTest : public ::testing::Test
{
protected:
    SettingsWindowTest()
    {
        // qgetenv gives a null array when the variable is unset; the destructor's isNull check
        // uses that to unset it again rather than set it to an empty value.
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        // From here on AutostartEntryPath resolves under configHome, as the start-at-logon test
        // checks with its startsWith assertion.
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
        // Settings are read only after the redirect, so the loaded state matches a program started
        // with this configuration home.
        reload();
    }
    ~SettingsWindowTest() override
    {
        if (m_oldConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
    }

    // Base settings come first, then the local settings tied to the folder path; call again after
    // changing the base row directly, as the reset-panel test does after its UPDATE.
    void reload()
    {
        LoadBaseSettings(folder.db(), settings);
        PrepareLocalSettings(folder.db(), settings, folder.path());
    }

    // Reads the column straight from the database, bypassing ProgramSettings, and returns an
    // invalid QVariant when base has no row; the column name is pasted into the SQL, so it must be
    // a plain column name.
    QVariant baseValue(const QString& column) const
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM base"));
        return q.next() ? q.value(0) : QVariant();
    }

    // This program path is given to every window and is also the Exec target expected in the
    // autostart entry.
    QString programPath() const { return QDir(folder.path()).filePath(QStringLiteral("mossgrove")); }

    // A missing control is recorded as a non-fatal failure naming it, and nullptr is returned.
    template <typename T> static T* child(QWidget& w, const char* name)
    {
        T* found = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    test::TestFolder folder;
    QTemporaryDir configHome;
    ProgramSettings settings;
    // Installs itself on construction, so every window a test opens reaches these scripted answers
    // instead of real boxes.
    test::ScriptedPrompts prompts;

private:
    // The value XDG_CONFIG_HOME had before the test; null when it was unset.
    QByteArray m_oldConfigHome;
};

} // namespace

// Stored kind 0 disables the four proxy fields, and kinds 1 and 2 enable them; each case then
// picks the opposite kind, so stored 0 clicks choice2 and proxyURL becomes enabled.
TEST_F(SettingsWindowTest, ProxyFieldsFollowTheProxyKind)
{
    const struct
    {
        int stored;
        bool enabled;
    } cases[] = {{0, false}, {1, true}, {2, true}};
    for (const auto& c : cases) {
        // The row is changed before the window is built, so the window starts from this stored
        // kind.
        folder.exec(QStringLiteral("UPDATE base SET isproxy=%1").arg(c.stored));
        Tfrm_base window(folder.db(), settings, nullptr, nullptr, programPath());
        for (const char* name : {"proxyURL", "proxyport", "proxyuser", "proxypwd"})
            EXPECT_EQ(child<QWidget>(window, name)->isEnabled(), c.enabled) << c.stored << " " << name;
        // Choosing another kind switches them at once.
        auto* kind = child<RadioChoice>(window, "isproxy");
        child<QRadioButton>(*kind, c.enabled ? "choice0" : "choice2")->click();
        EXPECT_EQ(child<QWidget>(window, "proxyURL")->isEnabled(), !c.enabled) << c.stored;
    }
}

// One OK press writes the base row, reloads settings, puts accerr and reboot into the ini file and
// the RunState, and creates the autostart entry; later windows then untick start-at-logon and
// cancel an edit.
TEST_F(SettingsWindowTest, OkWritesTheRowTheIniFileTheRunStateAndStartAtLogon)
{
    // The window gets this RunState by pointer; OK is expected to copy accerr and reboot into its
    // restart fields.
    RunState state;
    {
        Tfrm_base window(folder.db(), settings, &state, nullptr, programPath());
        // Empty numbers show the values they stand for, so saving keeps their meaning.
        EXPECT_EQ(child<QSpinBox>(window, "delaytime")->value(), 30);
        EXPECT_EQ(child<QSpinBox>(window, "readtimeout")->value(), 60);

        child<QPlainTextEdit>(window, "Trojancode")->setPlainText(QStringLiteral("劫持"));
        child<QRadioButton>(*child<RadioChoice>(window, "isproxy"), "choice1")->click();
        QTest::keyClicks(child<QLineEdit>(window, "proxyURL"), QStringLiteral("127.0.0.1"));
        child<QSpinBox>(window, "proxyport")->setValue(8080);
        child<QSpinBox>(window, "delaytime")->setValue(45);
        child<QSpinBox>(window, "trymax")->setValue(3);
        child<QSpinBox>(window, "accerr")->setValue(5);
        child<QSpinBox>(window, "reboot")->setValue(12);
        child<QCheckBox>(window, "isloginrun")->setChecked(true);
        child<QPushButton>(window, "Btn_ok")->click();
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    // Read after the window's block has closed, from the database itself rather than from
    // settings.
    EXPECT_EQ(baseValue(QStringLiteral("Trojancode")).toString(), QStringLiteral("劫持"));
    EXPECT_EQ(baseValue(QStringLiteral("isproxy")).toInt(), 1);
    EXPECT_EQ(baseValue(QStringLiteral("proxyURL")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(baseValue(QStringLiteral("proxyport")).toInt(), 8080);
    EXPECT_EQ(baseValue(QStringLiteral("delaytime")).toInt(), 45);
    EXPECT_EQ(baseValue(QStringLiteral("readtimeout")).toInt(), 60);
    EXPECT_EQ(baseValue(QStringLiteral("isloginrun")).toInt(), 1);
    // settings is not reloaded by the test, so a 45 here shows that OK refreshed it.
    EXPECT_EQ(settings.base.delaytime, 45); // settings read again
    EXPECT_EQ(settings.base.trymax, 4);
    // accerr and reboot are checked in the ini file and the RunState, not in the base row.
    IniFile ini(settings.iniPath);
    EXPECT_EQ(ini.readInteger(QStringLiteral("base"), QStringLiteral("accerr"), 0), 5);
    EXPECT_EQ(ini.readInteger(QStringLiteral("base"), QStringLiteral("reboot"), 0), 12);
    EXPECT_EQ(state.restartFailedAccesses, 5);
    EXPECT_EQ(state.restartHours, 12);

    const QString entry = AutostartEntryPath(programPath());
    EXPECT_TRUE(entry.startsWith(configHome.path() + QStringLiteral("/autostart/")));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The program path is quoted on the Exec line, and Path holds the program folder followed by a
    // newline.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + programPath() + u'"')) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Path=") + folder.path() + u'\n')) << text.toStdString();
    file.close();

    // The window shows what was saved; unticking removes the entry, cancelling changes nothing.
    {
        // The reopened window reads accerr back from where the first OK stored it and shows the
        // box ticked.
        Tfrm_base window(folder.db(), settings, &state, nullptr, programPath());
        EXPECT_EQ(child<QSpinBox>(window, "accerr")->value(), 5);
        EXPECT_TRUE(child<QCheckBox>(window, "isloginrun")->isChecked());
        child<QCheckBox>(window, "isloginrun")->setChecked(false);
        child<QPushButton>(window, "Btn_ok")->click();
    }
    // Unticking and pressing OK deletes the entry file created above.
    EXPECT_FALSE(QFile::exists(entry));
    {
        Tfrm_base window(folder.db(), settings, &state, nullptr, programPath());
        child<QSpinBox>(window, "delaytime")->setValue(99);
        child<QPushButton>(window, "Btn_cancel")->click();
    }
    // The 99 typed before Cancel never reached the row.
    EXPECT_EQ(baseValue(QStringLiteral("delaytime")).toInt(), 45);
    // shown has collected prompt texts since the fixture was built, so this covers both OK presses
    // and the cancel.
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(u'|').toStdString();
}

TEST_F(SettingsWindowTest, StartAtLogonThatCannotBeWrittenIsReported)
{
    // A file where the configuration folder should be: nothing can be created below it.
    const QString blocker = configHome.filePath(QStringLiteral("not-a-folder"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(blocker).open(QIODevice::WriteOnly);
    // The fixture's destructor still restores the variable saved at construction.
    qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
    Tfrm_base window(folder.db(), settings, nullptr, nullptr, programPath());
    child<QCheckBox>(window, "isloginrun")->setChecked(true);
    child<QPushButton>(window, "Btn_ok")->click();
    // The exact message the window must show when the entry cannot be written.
    EXPECT_TRUE(prompts.saw(QStringLiteral("当前设置需要管理员权限才能应用，请以管理员身份重新运行本程序")));
}

// Runs without the fixture, so it redirects and restores XDG_CONFIG_HOME itself.
TEST(Autostart, ExecLineQuotesThePathOfTheProgram)
{
    QTemporaryDir home;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    // A path with spaces, double quotes, a dollar sign and a percent sign, each needing escaping
    // in the entry.
    const QString program = QStringLiteral("/opt/my \"mv\" $1 100%/mossgrove");
    ASSERT_TRUE(SetStartAtLogon(program, true));
    QFile file(AutostartEntryPath(program));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Quoting escapes " and $ with a backslash, the file format doubles that backslash,
    // and % is doubled so it is no field code.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/my \\\\\"mv\\\\\" \\\\$1 100%%/mossgrove\"\n")))
        << text.toStdString();
    // Different program paths get different entry files, so two installs do not share one entry.
    EXPECT_NE(AutostartEntryPath(program), AutostartEntryPath(QStringLiteral("/other/mossgrove")));
    if (old.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

TEST_F(SettingsWindowTest, LockPasswordIsSetAsAHashAndAnEmptyOneSwitchesTheLockOff)
{
    // Each call opens a fresh window, expects the set panel, types both boxes and presses Return;
    // it reports whether the window was accepted.
    const auto setPassword = [&](const QString& first, const QString& second) {
        Tfrm_lockreg window(folder.db(), settings);
        EXPECT_TRUE(window.showsSetPanel());
        QTest::keyClicks(child<QLineEdit>(window, "Edt_newpwd"), first);
        QTest::keyClicks(child<QLineEdit>(window, "Edt_repeatpwd"), second);
        // Enter in the boxes presses "确定".
        QTest::keyClick(child<QLineEdit>(window, "Edt_repeatpwd"), Qt::Key_Return);
        return window.result() == QDialog::Accepted;
    };

    // Different repeats are refused with a message.
    EXPECT_FALSE(setPassword(QStringLiteral("abc"), QStringLiteral("abd")));
    EXPECT_TRUE(prompts.saw(QStringLiteral("两次输入密码不一致")));

    // Only letters, digits, % and ' reach the box, and at most 15 of them.
    ASSERT_TRUE(setPassword(QStringLiteral("a b#c%'1!"), QStringLiteral("abc%'1")));
    const QString first = baseValue(QStringLiteral("lockpwd")).toString();
    EXPECT_TRUE(VerifyLockPassword(QStringLiteral("abc%'1"), first));
    // The stored value is not merely the base64 of the password.
    EXPECT_NE(first, QString::fromLatin1(QByteArray("abc%'1").toBase64()));
    // The in-memory settings are updated together with the row.
    EXPECT_EQ(settings.base.lockpwd, first);

    settings.base.lockpwd.clear(); // the set panel again, as after a reset
    // Eighteen characters are typed, but only the first 15 ("0123456789abcde") stay, which matches
    // the repeat.
    ASSERT_TRUE(setPassword(QStringLiteral("0123456789abcdefgh"), QStringLiteral("0123456789abcde")));
    const QString second = baseValue(QStringLiteral("lockpwd")).toString();
    EXPECT_TRUE(VerifyLockPassword(QStringLiteral("0123456789abcde"), second));
    // A new password replaces the stored hash.
    EXPECT_NE(second, first);

    settings.base.lockpwd.clear();
    // Both boxes are left empty while the configuration is locked; accepting clears the stored
    // password and unlocks.
    settings.configLocked = true;
    ASSERT_TRUE(setPassword({}, {}));
    EXPECT_EQ(baseValue(QStringLiteral("lockpwd")).toString(), QString());
    EXPECT_FALSE(settings.configLocked);
}

// With a lock password stored, the window opens on the reset panel, and only the base row's user
// name and password switch it to the set panel.
TEST_F(SettingsWindowTest, ResetPanelChecksTheAccountOfTheBaseRow)
{
    // The account password is three characters, then the base64 of "secret".
    folder.exec(QStringLiteral("UPDATE base SET lockpwd='MTIz', username='admin', pwd='xyzc2VjcmV0'"));
    // The row was changed behind settings, so it is read again before the window opens.
    reload();
    Tfrm_lockreg window(folder.db(), settings);
    EXPECT_FALSE(window.showsSetPanel());
    auto* user = child<QLineEdit>(window, "Edt_username");
    auto* password = child<QLineEdit>(window, "Edt_userpwd");
    const struct
    {
        QString user, password, message;
    } refused[] = {
        {QStringLiteral("admin"), QString(), QStringLiteral("请填写您的用户名和密码")},
        {QStringLiteral("admin"), QStringLiteral("wrong"), QStringLiteral("用户名或密码错误，请重新输入")},
        {QStringLiteral("nobody"), QStringLiteral("secret"), QStringLiteral("用户名或密码错误，请重新输入")}};
    // Each refused attempt shows exactly its one message and leaves the reset panel in place.
    for (const auto& r : refused) {
        prompts.shown.clear();
        user->setText(r.user);
        password->setText(r.password);
        child<QPushButton>(window, "Btn_reset")->click();
        EXPECT_EQ(prompts.shown, QStringList{r.message}) << r.user.toStdString();
        EXPECT_FALSE(window.showsSetPanel());
    }
    user->setText(QStringLiteral("admin"));
    password->setText(QStringLiteral("secret"));
    // Enter in the password box acts as the reset button.
    QTest::keyClick(password, Qt::Key_Enter);
    EXPECT_TRUE(window.showsSetPanel());
}

// The user-agent button asks the installed probe and writes the answer to the row at once, without
// OK.
TEST_F(SettingsWindowTest, UserAgentComesFromTheInstalledProbeAndIsSaved)
{
    const QString probed = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Probe/1.0");
    InstallUserAgentProbe([&] { return probed; });
    Tfrm_base window(folder.db(), settings, nullptr, nullptr, programPath());
    child<QPushButton>(window, "Btn_useragent")->click();
    // The probe is removed before the assertions, so a failure does not leave it installed for
    // later tests.
    InstallUserAgentProbe({});
    EXPECT_EQ(baseValue(QStringLiteral("userAgent")).toString(), probed);
    EXPECT_EQ(child<QPlainTextEdit>(window, "userAgent")->toPlainText(), probed);
}

TEST_F(SettingsWindowTest, ClosingWithUnsavedEditsAsksFirst)
{
    using Choice = Prompts::UnsavedChoice;
    // Each case closes by Escape, Cancel or the window's close, answers the unsaved-edits
    // question, and states whether the window stays open and what delaytime the row then holds.
    const struct
    {
        const char* how;
        Choice answer;
        bool stillOpen;
        int stored;
    } cases[] = {
        {"escape", Choice::Cancel, true, 30}, {"escape", Choice::Discard, false, 30},
        {"escape", Choice::Save, false, 45},  {"cancel", Choice::Discard, false, 30},
        {"cancel", Choice::Save, false, 45},  {"close", Choice::Cancel, true, 30},
        {"close", Choice::Save, false, 45},
    };
    for (const auto& c : cases) {
        // delaytime is emptied for every case; an empty value shows as 30, as the OK test checks,
        // so 30 below means nothing was saved.
        folder.exec(QStringLiteral("UPDATE base SET delaytime=NULL"));
        prompts.shown.clear();
        Tfrm_base window(folder.db(), settings, nullptr, nullptr, programPath());
        window.show();
        // Untouched, it closes without a word.
        if (std::string(c.how) == "escape") {
            QTest::keyClick(&window, Qt::Key_Escape);
            EXPECT_FALSE(window.isVisible()) << c.how;
            EXPECT_FALSE(prompts.saw(QStringLiteral("所做的修改尚未保存，是否保存？")));
            window.show();
        }
        child<QSpinBox>(window, "delaytime")->setValue(45);
        prompts.shown.clear();
        // Exactly one answer is scripted for the single question this close should raise.
        prompts.unsavedAnswers = {c.answer};
        if (std::string(c.how) == "escape")
            QTest::keyClick(&window, Qt::Key_Escape);
        else if (std::string(c.how) == "cancel")
            child<QPushButton>(window, "Btn_cancel")->click();
        else
            window.close();
        EXPECT_TRUE(prompts.saw(QStringLiteral("所做的修改尚未保存，是否保存？"))) << c.how;
        // Cancel keeps the window open; Discard and Save close it.
        EXPECT_EQ(window.isVisible(), c.stillOpen) << c.how << " " << int(c.answer);
        // A NULL column counts as 30; for example {"close", Save} must leave 45 in the row and the
        // window closed.
        EXPECT_EQ(baseValue(QStringLiteral("delaytime")).isNull()
                      ? 30
                      : baseValue(QStringLiteral("delaytime")).toInt(),
                  c.stored)
            << c.how << " " << int(c.answer);
        window.hide();
    }
}

/*
 * Backs the configuration-lock window, a stack of two panels. The set panel is shown when no lock
 * password is stored, and the reset panel while one is. A correct account name and password on the
 * reset panel switch the stack to the set panel. The set panel hashes the new password, writes it
 * to the database and to the shared settings, and accepts. An empty new password stores an empty
 * value and also clears configLocked.
 */
#include "config/frm_lockreg.h"

#include "config/prompts.h"
#include "rules/codepage.h"
#include "storage/lockpassword.h"
#include "storage/settings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// Used both as each password box's length limit and as the check in setPassword.
constexpr int kMaxPasswordLength = 15;

QPushButton* button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Enter is wired to the panel's own button, never to a dialog default.
    b->setAutoDefault(false);
    return b;
}

// A right-aligned pair of buttons, shared by both panels.
QHBoxLayout* buttonRow(QPushButton* first, QPushButton* second)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(first);
    row->addWidget(second);
    return row;
}

} // namespace

Tfrm_lockreg::Tfrm_lockreg(QSqlDatabase db, ProgramSettings& settings, QWidget* parent)
    : QDialog(parent), m_db(std::move(db)), m_settings(settings), m_pages(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("frm_lockreg"));
    setWindowTitle(QStringLiteral("锁定设置"));
    m_setPanel = buildSetPanel();
    m_pages->addWidget(m_setPanel);
    m_pages->addWidget(buildResetPanel());
    (new QVBoxLayout(this))->addWidget(m_pages);
    // A stored value made only of blanks counts as no lock.
    const bool locked = !m_settings.base.lockpwd.trimmed().isEmpty();
    // Index 1 is the reset panel, which was added second.
    m_pages->setCurrentIndex(locked ? 1 : 0);
    (locked ? m_user : m_new)->setFocus();
}

bool Tfrm_lockreg::showsSetPanel() const
{
    return m_pages->currentWidget() == m_setPanel;
}

// Every password box shares this length limit and character set; the echo mode is left to the
// caller.
QLineEdit* Tfrm_lockreg::passwordBox(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(kMaxPasswordLength);
    // Letters, digits, "%" and "'" only; editing keys pass as usual.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9%']*")), edit));
    return edit;
}

QWidget* Tfrm_lockreg::buildSetPanel()
{
    auto* panel = new QGroupBox(QStringLiteral("在此设置锁定密码，用于防止陌生人访问配置窗口"), this);
    panel->setObjectName(QStringLiteral("Pan_set"));
    m_new = passwordBox("Edt_newpwd", panel);
    m_repeat = passwordBox("Edt_repeatpwd", panel);
    m_new->setEchoMode(QLineEdit::Password);
    m_repeat->setEchoMode(QLineEdit::Password);
    auto* note = new QLabel(QStringLiteral("(1-15位数字或字母)"), panel);
    note->setStyleSheet(QStringLiteral("color: grey"));
    auto* ok = button(QStringLiteral("确定"), "Btn_ok", panel);
    auto* cancel = button(QStringLiteral("取消"), "Btn_cancel", panel);
    connect(ok, &QPushButton::clicked, this, &Tfrm_lockreg::setPassword);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in either box clicks OK, so the input goes through the same checks as a mouse click.
    for (QLineEdit* edit : {m_new, m_repeat})
        connect(edit, &QLineEdit::returnPressed, ok, &QPushButton::click);

    auto* grid = new QGridLayout(panel);
    grid->addWidget(new QLabel(QStringLiteral("新密码:"), panel), 0, 0);
    grid->addWidget(m_new, 0, 1);
    grid->addWidget(note, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("重复密码:"), panel), 1, 0);
    grid->addWidget(m_repeat, 1, 1);
    grid->addLayout(buttonRow(ok, cancel), 2, 0, 1, 3);
    return panel;
}

QWidget* Tfrm_lockreg::buildResetPanel()
{
    auto* panel = new QGroupBox(this);
    panel->setObjectName(QStringLiteral("Pan_reset"));
    m_user = new QLineEdit(panel);
    m_user->setObjectName(QStringLiteral("Edt_username"));
    m_userPassword = passwordBox("Edt_userpwd", panel);
    m_userPassword->setEchoMode(QLineEdit::Password);
    auto* reset = button(QStringLiteral("重置"), "Btn_reset", panel);
    auto* cancel = button(QStringLiteral("取消"), "Btn_cancel2", panel);
    connect(reset, &QPushButton::clicked, this, &Tfrm_lockreg::resetPassword);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QLineEdit* edit : {m_user, m_userPassword})
        connect(edit, &QLineEdit::returnPressed, reset, &QPushButton::click);

    auto* grid = new QGridLayout(panel);
    grid->addWidget(new QLabel(QStringLiteral("用户名:"), panel), 0, 0);
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码:"), panel), 1, 0);
    grid->addWidget(m_userPassword, 1, 1);
    grid->addLayout(buttonRow(reset, cancel), 2, 0, 1, 2);
    return panel;
}

void Tfrm_lockreg::setPassword()
{
    const QString password = m_new->text().trimmed();
    if (password.size() > kMaxPasswordLength) {
        Inform(this, QStringLiteral("密码不能超过15位"));
        return;
    }
    // An empty pair passes this check and goes on to clear the lock.
    if (password != m_repeat->text().trimmed()) {
        Inform(this, QStringLiteral("两次输入密码不一致"));
        return;
    }
    const QString stored = HashLockPassword(password);
    // An empty hash is accepted only for an empty password, which means removing the lock.
    if (!password.isEmpty() && stored.isEmpty()) {
        // Never switch the lock off because the hash could not be made.
        UiPrompts().message(this, windowTitle(), QStringLiteral("密码设置失败"), Prompts::Icon::Critical);
        return;
    }
    SaveLockPassword(m_db, stored); // as before, a failed write is not reported
    // The settings held by reference are updated to the same stored value.
    m_settings.base.lockpwd = stored;
    // With no password left, any active lock is lifted as well.
    if (stored.isEmpty())
        m_settings.configLocked = false;
    accept();
}

void Tfrm_lockreg::resetPassword()
{
    const QString user = m_user->text().trimmed();
    const QString password = m_userPassword->text().trimmed();
    if (user.isEmpty() || password.isEmpty()) {
        Inform(this, QStringLiteral("请填写您的用户名和密码"));
        return;
    }
    // The account's password is three characters followed by the base64 of the password.
    QString stored;
    // Its return value is not used: whatever it leaves in stored, which starts empty, decides the
    // check below.
    ReadAccountPassword(m_db, user, &stored);
    // The first three characters are skipped, and the rest is compared with the base64 of the
    // password's narrow form. A stored value shorter than three characters always fails.
    if (stored.size() < 3 || stored.mid(3) != QString::fromLatin1(ToNarrow(password).toBase64())) {
        Inform(this, QStringLiteral("用户名或密码错误，请重新输入"));
        return;
    }
    // Success does not change the lock itself. It only opens the set panel, where a new password,
    // or an empty one, can be saved.
    m_pages->setCurrentWidget(m_setPanel);
    m_new->setFocus();
}

} // namespace mossgrove

/*
 * Turns the web console's command-line options into a WebConsoleConfig or into a write to the ini
 * file. ParseListenAddress splits the listen text into an address and a port. ReadWebConsoleConfig
 * combines that with a password hash, taken from the password file or else read from the ini
 * file's web section. RunSetWebPassword reads the password twice and stores its hash under the
 * same section and key that ReadWebConsoleConfig reads.
 */
#include "web/weboptions.h"

#include "storage/inifile.h"
#include "storage/lockpassword.h"

#include <QFile>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace mossgrove {

namespace {

const QString kWeb = QStringLiteral("web");
const QString kPasswordFile = QStringLiteral("web-password-file");
const QString kSetPassword = QStringLiteral("set-web-password");

// One line of standard input; without echo when it is a terminal.
QString readSecret(const char* prompt)
{
    // The prompt is shown and echo is turned off only on a terminal; the saved settings are put
    // back after the read, so the terminal does not stay silent.
    const bool tty = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSAFLUSH discards any input typed before the prompt appeared.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    // Drops the carriage return that input with CRLF line ends leaves behind.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace

QList<QCommandLineOption> WebConsoleOptions()
{
    return {
        QCommandLineOption(kWeb,
                           QStringLiteral("With --auto: serve the web console on [ADDRESS:]PORT (address "
                                          "127.0.0.1 unless given; any other address needs a password)."),
                           QStringLiteral("[ADDRESS:]PORT")),
        QCommandLineOption(kPasswordFile,
                           QStringLiteral("The web console's password, read from the first line of FILE."),
                           QStringLiteral("FILE")),
        QCommandLineOption(kSetPassword, QStringLiteral("Set the web console's password (stored as a hash in "
                                                        "Mossgrove.ini; empty removes it), then exit.")),
    };
}

bool SetWebPasswordRequested(const QCommandLineParser& parser)
{
    return parser.isSet(kSetPassword);
}

bool ParseListenAddress(const QString& text, QHostAddress* address, quint16* port)
{
    const QString t = text.trimmed();
    QString host;
    QString portText = t;
    // Bracketed form: "[::1]:8080" gives host "::1" and port "8080"; brackets without "]:" are
    // refused.
    if (t.startsWith(u'[')) {
        const qsizetype end = t.indexOf(QLatin1String("]:"));
        if (end < 0)
            return false;
        host = t.mid(1, end - 1);
        portText = t.mid(end + 2);
    } else if (t.count(u':') == 1) {
        host = t.section(u':', 0, 0);
        portText = t.section(u':', 1);
    } else if (t.contains(u':')) {
        return false; // a bare IPv6 address needs its brackets
    }
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    if (!ok || number > 65535)
        return false;
    QHostAddress parsed(QHostAddress::LocalHost);
    // An empty host or any spelling of "localhost" keeps the IPv4 loopback address.
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        parsed = QHostAddress(host);
        if (parsed.isNull())
            return false;
    }
    *address = parsed;
    *port = static_cast<quint16>(number);
    return true;
}

bool ReadWebConsoleConfig(const QCommandLineParser& parser, const QString& iniPath,
                          std::optional<WebConsoleConfig>* config, QString* error)
{
    // Cleared first, so config is empty after every false return and whenever --web is absent.
    config->reset();
    if (!parser.isSet(kWeb)) {
        if (parser.isSet(kPasswordFile)) {
            *error = QStringLiteral("--web-password-file needs --web");
            return false;
        }
        return true;
    }
    WebConsoleConfig c;
    if (!ParseListenAddress(parser.value(kWeb), &c.address, &c.port)) {
        *error = QStringLiteral("--web: not an address and port: %1").arg(parser.value(kWeb));
        return false;
    }
    if (parser.isSet(kPasswordFile)) {
        QFile file(parser.value(kPasswordFile));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("--web-password-file: %1").arg(file.errorString());
            return false;
        }
        // Only the first line counts, with its line break removed: "secret\r\n" becomes "secret".
        QString password = QString::fromUtf8(file.readLine());
        while (password.endsWith(u'\n') || password.endsWith(u'\r'))
            password.chop(1);
        if (password.isEmpty()) {
            *error = QStringLiteral("--web-password-file: the first line is empty");
            return false;
        }
        c.passwordHash = HashLockPassword(password);
        if (c.passwordHash.isEmpty()) {
            *error = QStringLiteral("--web-password-file: the password could not be hashed");
            return false;
        }
    } else {
        // Without a password file, the stored hash is used as it stands; an empty value means no
        // password.
        c.passwordHash =
            IniFile(iniPath).readString(QLatin1String(kWebIniSection), QLatin1String(kWebIniPasswordKey));
    }
    *config = c;
    return true;
}

int RunSetWebPassword(const QString& iniPath)
{
    const QString first = readSecret("新密码（留空则取消密码）：");
    const QString second = readSecret("再次输入新密码：");
    // The two plain entries are compared before anything is hashed; a mismatch exits with 2
    // without opening the ini file.
    if (first != second) {
        std::fputs("错误：两次输入的密码不一致\n", stderr);
        return 2;
    }
    IniFile ini(iniPath);
    QString error;
    // A load error or a failed write both end with exit code 1 and the message.
    if (ini.loadError(&error) ||
        !ini.writeString(QLatin1String(kWebIniSection), QLatin1String(kWebIniPasswordKey),
                         HashLockPassword(first), &error)) {
        std::fprintf(stderr, "错误：%s\n", error.toUtf8().constData());
        return 1;
    }
    // The status message depends only on whether the first entry was empty.
    std::fputs(first.isEmpty() ? "状态：网页控制台密码已取消\n" : "状态：网页控制台密码已保存\n", stdout);
    return 0;
}

} // namespace mossgrove

/*
 * Turns starting at logon on and off by writing or removing an autostart desktop entry under the
 * user's config directory. The entry's file name carries part of a SHA-1 of the program's absolute
 * path, so switching off finds the file that switching on wrote, and copies in different places
 * get separate entries. The program path is escaped for the Exec and Path keys, and the file is
 * written through QSaveFile so that it lands whole.
 */
#include "config/autostart.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace mossgrove {

namespace {

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::home().filePath(QStringLiteral(".config"));
}

// One argument of an Exec line: quoted, with the characters the desktop entry format
// reserves inside quotes escaped, then the string-value escaping of the file itself
// (a backslash written twice), and % doubled so it is not taken for a field code.
QString execArgument(const QString& value)
{
    QString quoted;
    for (const QChar c : value) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // For example, a"b becomes a\"b and then a\\"b as written, which reads back as a"b once both
    // escapings are undone.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

// Plain string values may not hold line breaks; backslashes are escaped.
QString stringValue(QString value)
{
    value.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    value.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    value.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    return value;
}

} // namespace

QString AutostartEntryPath(const QString& programPath)
{
    const QByteArray digest =
        QCryptographicHash::hash(QFileInfo(programPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    return QDir(configHome())
        .filePath(QStringLiteral("autostart/mossgrove-") + QString::fromLatin1(digest) +
                  QStringLiteral(".desktop"));
}

bool SetStartAtLogon(const QString& programPath, bool on, QString* error)
{
    const QString path = AutostartEntryPath(programPath);
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!on) {
        // An entry that is already missing means off and counts as success.
        if (QFile::exists(path) && !QFile::remove(path))
            return fail(QStringLiteral("无法删除 ") + path);
        return true;
    }
    const QFileInfo program(programPath);
    // Creates the autostart directory when it is missing.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("无法创建 ") + QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Mossgrove\n"
                                        "Exec=") +
                         execArgument(program.absoluteFilePath()) + QStringLiteral("\nPath=") +
                         stringValue(program.absolutePath()) +
                         QStringLiteral("\nTerminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    file.write(text.toUtf8());
    // Only the commit puts the file in place; if it fails, an earlier entry is left as it was.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace mossgrove

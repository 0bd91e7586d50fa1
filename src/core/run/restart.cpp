/*
 * Checks and launches the external restarter. A restarter counts as usable only when it is
 * executable and answers --version with exit code 0 within five seconds; otherwise PrepareRestart
 * logs a warning and clears the request. The program's command line is packed into one argument by
 * QuoteCommandLine, which SplitCommandLine reverses. LaunchRestarter passes it, with the mode,
 * process id, edition and parameter, to a detached restarter.
 */
#include "run/restart.h"

#include "base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace mossgrove {

QString RestarterVersion(const QString& path)
{
    if (!QFileInfo(path).isExecutable())
        return {};
    QProcess p;
    p.start(path, {QStringLiteral("--version")});
    // A restarter that hangs is killed and given one more second to exit, so no child is left
    // running; it then counts as unusable.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool PrepareRestart(const QString& programFolder, bool autoMode, RestartRequest& request)
{
    const QString restarter = QDir(programFolder).filePath(QString::fromLatin1(kRestarterName));
    if (RestarterVersion(restarter).isEmpty()) {
        LogLine(Pane::Info,
                QStringLiteral("\r\n警告：mvrs.exe文件无效，无法自动重启，请前往官网下载最新程序"),
                LogColour::Red);
        request.requested = false;
        return false;
    }
    if (autoMode)
        request.parameter = QStringLiteral("/auto");
    request.requested = true;
    return true;
}

QString QuoteCommandLine(const QStringList& arguments)
{
    QStringList quoted;
    // a is taken by value so replace edits a copy; e.g. the argument say "hi" becomes "say
    // ""hi""".
    for (QString a : arguments)
        quoted << u'"' + a.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return quoted.join(u' ');
}

QStringList SplitCommandLine(const QString& commandLine)
{
    QStringList out;
    QString current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        if (inQuotes) {
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one literal quote, so "a""b" yields
                // a"b; a single quote only ends the quoted part.
                if (i + 1 < commandLine.size() && commandLine.at(i + 1) == u'"') {
                    current += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                current += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            // started records that a token exists even when it is empty, so "" still yields one
            // empty argument.
            started = true;
        } else if (c == u' ') {
            if (started)
                out << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        out << current;
    return out;
}

QStringList RestartCommandLine()
{
    return QStringList{QCoreApplication::applicationFilePath()} + QCoreApplication::arguments().mid(1);
}

bool LaunchRestarter(int mode, const QString& restarterFolder, const QString& fileName,
                     const QString& edition, const QString& parameter, const QStringList& programArguments,
                     const QString& dataFolder)
{
    const QString restarter = QDir(restarterFolder).filePath(fileName);
    const QStringList arguments{QString::number(mode), QString::number(QCoreApplication::applicationPid()),
                                QuoteCommandLine(programArguments), edition, parameter};
    return QProcess::startDetached(restarter, arguments, dataFolder.isEmpty() ? restarterFolder : dataFolder);
}

} // namespace mossgrove

// mvrs: the restarter. The program hands over to it when it ends for an automatic
// restart (mode 0) or an update (mode 2); mvrs waits for the program's process to end,
// puts a waiting update in place (mode 2), and starts the program again with its
// command line.
//
//   mvrs --version
//   mvrs MODE PID COMMAND_LINE EDITION [PARAMETER]
//
// COMMAND_LINE is one argument: the program and its arguments, each in double quotes
// with inner quotes doubled. Everything mvrs does is appended to mvrs.log in the folder
// it was started in, the program folder.

#include "run/restart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>

using namespace mossgrove;

namespace {

const char* const kVersion = "2.7.0";
constexpr int kWaitSeconds = 120;

void log(const QString& text)
{
    // The program starts mvrs in its program folder, which an installed mvrs (in /usr/bin)
    // could not write beside itself.
    QFile f(QDir::current().filePath(QStringLiteral("mvrs.log")));
    if (f.open(QIODevice::Append)) {
        f.write(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")).toUtf8() +
                text.toUtf8() + '\n');
    }
}

bool processAlive(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// An update waits as files in the folder "update" beside mvrs; each replaces the file of
// the same relative path in the program folder.
void applyUpdate(const QDir& programFolder)
{
    QDir update(programFolder.filePath(QStringLiteral("update")));
    if (!update.exists()) {
        log(QStringLiteral("no update waiting"));
        return;
    }
    QDirIterator it(update.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = update.relativeFilePath(source);
        const QString target = programFolder.filePath(relative);
        QDir().mkpath(QFileInfo(target).path());
        const QString previous = target + QStringLiteral(".old");
        QFile::remove(previous);
        QFile::rename(target, previous);
        if (QFile::rename(source, target) || QFile::copy(source, target)) {
            QFile::setPermissions(target, QFile(previous).permissions());
            QFile::remove(previous);
            log(QStringLiteral("updated %1").arg(relative));
        } else {
            QFile::rename(previous, target); // keep the working file
            log(QStringLiteral("could not update %1").arg(relative));
        }
    }
    update.removeRecursively();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("--version")) {
        std::printf("%s\n", kVersion);
        return 0;
    }
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: mvrs --version | mvrs MODE PID COMMAND_LINE EDITION [PARAMETER]\n");
        return 2;
    }
    const int mode = args.at(0).toInt();
    const qint64 pid = args.at(1).toLongLong();
    QStringList command = SplitCommandLine(args.at(2));
    const QString parameter = args.value(4).trimmed();
    if (command.isEmpty()) {
        log(QStringLiteral("no program to start"));
        return 2;
    }
    log(QStringLiteral("mode %1, waiting for process %2").arg(mode).arg(pid));
    for (int i = 0; i < kWaitSeconds * 10 && processAlive(pid); ++i)
        QThread::msleep(100);
    if (processAlive(pid)) {
        log(QStringLiteral("process %1 is still running; nothing started").arg(pid));
        return 1;
    }
    const QString program = command.takeFirst();
    if (mode == 2)
        applyUpdate(QFileInfo(program).dir());
    if (!parameter.isEmpty() && !command.contains(parameter, Qt::CaseInsensitive))
        command << parameter;
    qint64 started = 0;
    if (!QProcess::startDetached(program, command, QFileInfo(program).path(), &started)) {
        log(QStringLiteral("could not start %1").arg(program));
        return 1;
    }
    log(QStringLiteral("started %1 (process %2) with %3")
            .arg(program)
            .arg(started)
            .arg(QuoteCommandLine(command)));
    return 0;
}

/*
 * Creates files that only their owner can read and write, and reports which of the program's
 * password-holding files other users can read. CreateOwnerOnlyFile opens a new file itself so that
 * its mode is set from the start. KeepNewFileOwnerOnly does the same for a QSaveFile, but only
 * when the caller says the file did not exist before. SecretFiles collects the candidate paths,
 * ReadableByOthers filters them by their mode bits, and ReadableByOthersWarning chains the two
 * into a single log text.
 */
#include "storage/ownerfiles.h"

#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mossgrove {

bool CreateOwnerOnlyFile(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes an existing path, a symlink included, fail instead of being reused. O_CLOEXEC
    // keeps the descriptor out of child processes. The mode argument applies only to the file this
    // call creates, and only after the umask has been applied.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The umask may take away more than the group's and others' bits; the owner keeps
    // reading and writing.
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    // errno is saved here because close() may overwrite it before the message is built.
    const int saved = errno;
    ::close(fd);
    if (!ok && error)
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(saved)));
    return ok;
}

void KeepNewFileOwnerOnly(QSaveFile& file, bool existedBefore)
{
    // The caller must find out whether the file existed before it opened the QSaveFile; otherwise
    // a file it replaces would lose the mode its owner gave it.
    if (!existedBefore)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QStringList ReadableByOthers(const QStringList& paths)
{
    QStringList out;
    for (const QString& path : paths) {
        struct stat st
        {
        };
        // A path whose stat fails, such as a missing file, is skipped. stat follows symlinks, so
        // the target's mode is the one tested. Only group and other read bits count: mode 0644 is
        // listed, while 0600 and 0620 are not.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
            out << path;
    }
    return out;
}

QStringList SecretFiles(const QString& programFolder, const QString& databaseFile)
{
    const QDir folder(programFolder);
    QStringList paths;
    if (!databaseFile.isEmpty()) {
        // With an empty databaseFile (a store that is not a file) only the ini file is listed.
        paths << databaseFile << databaseFile + QStringLiteral("-wal")
              << databaseFile + QStringLiteral("-shm");
        // Backups are made beside the database file.
        const QDir beside = QFileInfo(databaseFile).absoluteDir();
        // Backups are matched by the mvmdb*.bak pattern and listed sorted by name.
        for (const QString& name : beside.entryList({QStringLiteral("mvmdb*.bak")}, QDir::Files, QDir::Name))
            paths << beside.filePath(name);
    }
    paths << folder.filePath(QString::fromLatin1(kIniFileName));
    return paths;
}

QString ReadableByOthersWarning(const QString& programFolder, const QString& databaseFile)
{
    QStringList names;
    for (const QString& path : ReadableByOthers(SecretFiles(programFolder, databaseFile)))
        names << QDir::toNativeSeparators(path);
    // An empty string tells the caller there is nothing to log.
    if (names.isEmpty())
        return {};
    return QStringLiteral("其他用户可以读取%1（其中有站点账号、FTP和代理密码及登录Cookie），"
                          "请用 chmod 600 改为只有本用户可读")
        .arg(names.join(QStringLiteral("、")));
}

} // namespace mossgrove

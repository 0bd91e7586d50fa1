/*
 * Takes an exclusive, non-blocking flock on a lock file inside the canonical program folder and
 * keeps the open descriptor in m_fd until release or destruction. acquire drops any lock this
 * object already holds, then opens or creates the file, then tries the lock. Another process
 * holding the lock gives HeldElsewhere; any other failure gives Unavailable.
 */
#include "run/instancelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mossgrove {

namespace {

const char* const kLockFileName = "Mossgrove.lock";

} // namespace

QString CanonicalFolder(const QString& folder)
{
    // canonicalFilePath is empty for a folder that does not exist, so the cleaned absolute path is
    // used instead; e.g. "a/../b" from /home/u becomes /home/u/b.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

QString InstanceLock::LockFilePath(const QString& programFolder)
{
    return QDir(CanonicalFolder(programFolder)).filePath(QString::fromLatin1(kLockFileName));
}

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::Result InstanceLock::acquire(const QString& programFolder, QString* error)
{
    release();
    const QString file = LockFilePath(programFolder);
    const QByteArray name = QFile::encodeName(file);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file another user created (or one in a folder that has become read-only)
    // still locks when opened for reading.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may overwrite it.
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK) {
            if (error)
                *error = QStringLiteral("%1: held by another process").arg(file);
            return Result::HeldElsewhere;
        }
        if (error)
            *error = QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(reason)));
        return Result::Unavailable;
    }
    m_fd = fd;
    return Result::Acquired;
}

void InstanceLock::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace mossgrove

#include "run/instancelock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mossgrove {

QString InstanceLockName(const QString& programFolder)
{
    QString path = programFolder;
    if (!path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += u'/';
    path.remove(u'/');
    path.remove(u'\\');
    return path;
}

QString InstanceLock::LockDirectory()
{
    const QByteArray overridden = qgetenv("MOSSGROVE_LOCK_DIR");
    if (!overridden.isEmpty())
        return QString::fromLocal8Bit(overridden);
    // The user's runtime directory when the session has one; plain servers and CI may not.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::acquire(const QString& programFolder, QString* error)
{
    release();
    // The derived name may be long or hold any character; its digest makes a safe file name.
    const QByteArray digest =
        QCryptographicHash::hash(InstanceLockName(programFolder).toUtf8(), QCryptographicHash::Sha1).toHex();
    const QString file = QDir(LockDirectory()).filePath(QStringLiteral("mossgrove-%1.lock").arg(QLatin1String(digest)));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("held by another process");
        return false;
    }
    m_fd = fd;
    return true;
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

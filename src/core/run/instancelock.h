#pragma once

#include <QString>

namespace mossgrove {

// The lock name of a program folder: its path with a trailing separator, every '/'
// and '\' removed, so one folder gives one name however its path is written.
QString InstanceLockName(const QString& programFolder);

// One running instance per program folder. The lock is an flock on a file named after
// the folder in the user's runtime directory, so the kernel releases it when the
// process dies, and copies in different folders run side by side.
class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process holds the lock of this folder (or the lock file
    // cannot be created; *error tells which).
    bool acquire(const QString& programFolder, QString* error = nullptr);
    void release();
    bool held() const { return m_fd >= 0; }

    // Where lock files live; tests point it at their own folder.
    static QString LockDirectory();

private:
    int m_fd = -1;
};

} // namespace mossgrove

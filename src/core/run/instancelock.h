#pragma once

#include <QString>

namespace mossgrove {

// One running instance per program folder. The lock is an flock on a file inside the
// folder itself, so every way of reaching the folder (relative paths, "..", symlinks,
// another user's environment) meets the same file, and the kernel releases the lock
// when the process dies. Copies in different folders run side by side.
class InstanceLock
{
public:
    enum class Result
    {
        Acquired,
        HeldElsewhere,
        Unavailable
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // HeldElsewhere when another process holds the lock of this folder; Unavailable when
    // the lock file cannot be opened or created (*error says why).
    Result acquire(const QString& programFolder, QString* error = nullptr);
    void release();
    bool held() const { return m_fd >= 0; }

    // The lock file of a program folder.
    static QString LockFilePath(const QString& programFolder);

private:
    int m_fd = -1;
};

// The folder with symlinks, "." and ".." resolved; the absolute path when it does not
// exist (so the check that follows can say so).
QString CanonicalFolder(const QString& folder);

} // namespace mossgrove

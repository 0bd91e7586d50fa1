#pragma once

#include "run/instancelock.h"

#include <QString>

namespace mossgrove {

// What the start-up checks show: the splash panel line and a message box in the
// windowed program, printed lines on the console.
class StartupView
{
public:
    virtual ~StartupView() = default;
    virtual void setStatus(const QString& panelText) = 0;
    virtual void showMessage(const QString& message) = 0;
    // Waits while events are processed, so the splash stays responsive.
    virtual void wait(int ms) = 0;
};

enum class StartupFailure
{
    None,
    SecondInstance,
    LockUnavailable,
    DatabaseMissing,
    NotADatabase,
    ConnectionFailed,
    NotWritable,
    UpgradeFailed
};

struct StartupOutcome
{
    StartupFailure failure = StartupFailure::None;
    QString detail; // the underlying reason, for the console and the logs
    bool ok() const { return failure == StartupFailure::None; }
};

// The checks that must pass before the main window exists: one instance per program
// folder, mv.mdb present and a database of this program (an empty file, or one that is
// not, is refused before anything could write into it), the connection opens, the folder
// and mv.mdb are writable, the schema is current. On success the lock stays held by
// `lock` for the life of the process. The front ends pass the folder through
// CanonicalFolder first, so everything after the checks uses one spelling of it. A
// postgresql:// store replaces the checks of mv.mdb with the connection and the upgrade
// of the server's database.
StartupOutcome RunStartupChecks(const QString& programFolder, StartupView& view, InstanceLock& lock,
                                const QString& store = {});

} // namespace mossgrove

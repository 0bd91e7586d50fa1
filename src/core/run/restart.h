#pragma once

#include <QString>
#include <QStringList>

namespace mossgrove {

// The restarter beside the program; it starts the program again once it has ended.
inline constexpr const char* kRestarterName = "mvrs";

// Asked for by an automatic restart, carried out once the event loop has ended.
struct RestartRequest
{
    bool requested = false;
    QString parameter; // "/auto" when automatic operation was on
};

// The restarter's version as `mvrs --version` prints it; empty when the file is missing
// or does not answer, which makes it unusable.
QString RestarterVersion(const QString& path);

// Decides whether an automatic restart can go ahead: only with a usable restarter
// (otherwise a warning goes to the work log). Fills the request on success.
bool PrepareRestart(const QString& programFolder, bool autoMode, RestartRequest& request);

// One argument holding a command line: every part in double quotes, inner quotes doubled.
QString QuoteCommandLine(const QStringList& arguments);
// The reverse of QuoteCommandLine.
QStringList SplitCommandLine(const QString& commandLine);

// This program's command line as the restarter must repeat it: the executable's absolute
// path (the restarter starts it from another folder), then the arguments it was given.
QStringList RestartCommandLine();

// Starts the restarter (fileName in restarterFolder) without waiting: mode (0 restart,
// 2 update), this process's id, this program's command line, the edition text and the
// parameter. It runs in dataFolder (the program folder, where it keeps its log), by
// default the restarter's own folder as in the portable layout.
bool LaunchRestarter(int mode, const QString& restarterFolder, const QString& fileName,
                     const QString& edition, const QString& parameter, const QStringList& programArguments,
                     const QString& dataFolder = {});

} // namespace mossgrove

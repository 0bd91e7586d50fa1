#pragma once

#include <QString>

namespace mossgrove {

// Where the front ends keep their data: the program folder (mv.mdb, Mossgrove.ini,
// upload/, the lock file, resultcode.html).
struct ProgramFolder
{
    QString path;
    // The user's data folder of an installed program rather than a folder of its own.
    bool userData = false;
};

// The folder is chosen in this order:
//   1. --folder DIR, when given;
//   2. the executable's folder when it is a program folder, i.e. holds mv.mdb or
//      Mossgrove.ini (a portable copy, or the build's bin/), kept as it always was, also
//      when it has become read-only (the start-up checks then refuse it);
//   3. otherwise the program was installed (e.g. /usr/bin, which holds no data and is
//      not the user's to write): $XDG_DATA_HOME/Mossgrove, or ~/.local/share/Mossgrove
//      when XDG_DATA_HOME is unset, empty or relative (a relative one is to be ignored).
// The result is canonical (CanonicalFolder).
ProgramFolder ChooseProgramFolder(const QString& folderOption, const QString& executableFolder,
                                  const QString& xdgDataHome, const QString& home);
// The same for this process: the executable's folder, XDG_DATA_HOME and HOME.
ProgramFolder ChooseProgramFolder(const QString& folderOption);

// The first start of an installed program: makes the user's data folder (owner-only, it
// will hold passwords) and, unless the store is a server, an empty database in it. A
// folder that has its database already is left as it is, and so is one another process
// holds the instance lock of. `notice` receives the line for the work log when something
// was created, else stays empty.
bool PrepareUserDataFolder(const QString& folder, const QString& store, QString* notice, QString* error);

} // namespace mossgrove

#pragma once

#include "net/netcontext.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace mossgrove {

enum class UpdateOutcome
{
    Busy,            // a stage runs; nothing was checked
    NotConnected,    // no update host, or its information file is incomplete
    RestarterFailed, // a newer restarter could not be fetched; the working one is kept
    UpToDate,
    UpdateLaunched, // the restarter was started to bring in the newer version
};

struct UpdateCheck
{
    QString programFolder;
    // Where the restarter is: beside the program, which for an installed program is not
    // the program folder. Empty: the program folder (the portable layout).
    QString restarterFolder;
    QByteArray updateHost; // e.g. "http://updates.example.org"; empty: not configured
    QSqlDatabase db;
    int* productNumber = nullptr; // the program-wide product number, raised when the ini knows better
    QStringList programArguments;
    std::function<void(const QString&)> showMessage;
};

// The update host from Mossgrove.ini ([product] updatehost); empty when not set.
QByteArray ConfiguredUpdateHost(const QString& iniPath);

// Fetches the update information file, stores the announcement, refreshes the
// restarter when a newer one is published (into a temporary file first, checked, then
// swapped in), and hands over to the restarter when a newer product version exists.
UpdateOutcome CheckForUpdate(NetworkContext& ctx, const UpdateCheck& check);

} // namespace mossgrove

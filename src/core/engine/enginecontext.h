#pragma once

#include "base/clock.h"
#include "base/runstate.h"
#include "net/netcontext.h"
#include "storage/settings.h"

#include <QSqlDatabase>
#include <QString>

namespace mossgrove {

// What the collection and publishing steps work with: the one connection, the settings
// as re-read at the start of the stage, the run flags, the clock and the program folder
// (downloads go below it unless a plan names another folder).
struct EngineContext
{
    QSqlDatabase db;
    ProgramSettings& settings;
    RunState& run;
    Clock& clock;
    QString programFolder;

    NetworkContext net() const { return NetworkContext{run, settings.base}; }
};

} // namespace mossgrove

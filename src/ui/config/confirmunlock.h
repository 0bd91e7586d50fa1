#pragma once

class QWidget;

namespace mossgrove {

struct ProgramSettings;

// Before a configuration window opens: when the configuration lock is on, asks for the
// lock password. The right one switches the lock off for the rest of the run.
bool ConfirmUnlock(QWidget* parent, ProgramSettings& settings);

} // namespace mossgrove

#pragma once

namespace mossgrove::wizard {

// Installs the engine's rule proposals as the wizard's proposer; false when the program
// was built without them.
bool InstallCoreRuleProposer();

} // namespace mossgrove::wizard

#pragma once

namespace mossgrove::wizard {

// Installs the engine's rule proposals as the wizard's proposer; true once installed.
bool InstallCoreRuleProposer();

} // namespace mossgrove::wizard

/*
 * Keeps the installed proposer in a function-local static that starts as null; installing nullptr
 * clears it again.
 */
#include "config/ruleproposer.h"

namespace mossgrove::wizard {

namespace {

RuleProposer*& installed()
{
    static RuleProposer* proposer = nullptr;
    return proposer;
}

} // namespace

void InstallRuleProposer(RuleProposer* proposer)
{
    installed() = proposer;
}

RuleProposer* InstalledRuleProposer()
{
    return installed();
}

} // namespace mossgrove::wizard

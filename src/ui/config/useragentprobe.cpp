/*
 * Holds a single probe in a function-local static. InstallUserAgentProbe replaces it, and
 * ProbeBrowserUserAgent calls it when one is set, else gives an empty text.
 */
#include "config/useragentprobe.h"

namespace mossgrove {
namespace {

UserAgentProbe& installed()
{
    static UserAgentProbe probe;
    return probe;
}

} // namespace

void InstallUserAgentProbe(UserAgentProbe probe)
{
    installed() = std::move(probe);
}

QString ProbeBrowserUserAgent()
{
    return installed() ? installed()() : QString();
}

} // namespace mossgrove

#pragma once

#include <QString>
#include <functional>

namespace mossgrove {

// Asks the embedded browser for its User-Agent text; empty when there is none.
using UserAgentProbe = std::function<QString()>;

// The browser is a library of its own: the windowed program installs the probe at start.
void InstallUserAgentProbe(UserAgentProbe probe);

// What "获取本机UserAgent" runs: the installed probe's answer, empty without one.
QString ProbeBrowserUserAgent();

} // namespace mossgrove

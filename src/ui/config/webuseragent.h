#pragma once

#include <QString>

namespace mossgrove {

// The web engine's own User-Agent text, as a page loaded in a hidden embedded browser sees
// navigator.userAgent; empty when the browser could not load within timeoutMs. Keeps
// processing events while it waits. The windowed program installs it as the settings
// window's probe (InstallUserAgentProbe).
QString WebEngineUserAgent(int timeoutMs = 20000);

} // namespace mossgrove

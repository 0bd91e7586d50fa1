#pragma once

#include <QString>

namespace mossgrove {

// The browser's own User-Agent text, as a page loaded in a hidden embedded browser sees
// navigator.userAgent; empty when the browser could not load within timeoutMs. Keeps
// processing events while it waits.
QString ProbeBrowserUserAgent(int timeoutMs = 20000);

} // namespace mossgrove

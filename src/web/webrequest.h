#pragma once

#include "web/httpserver.h"

#include <QByteArray>
#include <QString>

namespace mossgrove {

// Whether a Host header names this machine by a loopback name (127.0.0.1, localhost, [::1]).
bool LoopbackHost(const QByteArray& host);

// Whether a request comes from the page of the host it was sent to: its Origin (or, when
// absent, its Referer) names the Host header's authority or the one X-Forwarded-Host
// gives. A request naming neither (not a browser) passes.
bool SameOrigin(const HttpRequest& request);

// The path of the request target; an absolute target only when it names the host the
// Host header names. Empty: the target is refused.
QString TargetPath(const HttpRequest& request);

} // namespace mossgrove

#pragma once

#include "net/netcontext.h"

#include <QByteArray>

namespace mossgrove {

struct HttpResult
{
    bool ok = false;
    int status = 0;  // HTTP status of the last response, 0 when none arrived
    QByteArray body; // raw bytes, content encoding undone
    TlsOutcome tls;  // a refused certificate, or the fingerprint of the one accepted
    // The request went out on a connection but no complete answer came back (time-out,
    // broken connection, stop): the other side may have acted on it.
    bool unanswered = false;
};

// GET. On success url receives the final URL after redirects. Fails at once when the
// stop flag is set. A non-blank body makes the call succeed even after an error status.
HttpResult HttpGet(NetworkContext& ctx, QByteArray& url, const RequestOptions& options);

// POST of a form body given as lines: every CR LF becomes "&". An empty body sends
// nothing and fails.
HttpResult HttpPost(NetworkContext& ctx, const QByteArray& url, const QByteArray& bodyText,
                    const RequestOptions& options);

// Ends every request in flight, the most recent first.
void AbortAllRequests();
// Number of requests in flight.
int ActiveRequestCount();

// Called once a second by the run controller's timer: a request that has been silent for
// readtimeout + 5 seconds while a stage runs is aborted and counts as failed.
void RequestWatchdogTick(RunState& run, int readTimeout);

} // namespace mossgrove

#pragma once

#include "base/records.h"
#include "base/runstate.h"
#include "net/tls.h"

#include <QByteArray>
#include <algorithm>

namespace mossgrove {

// The most a downloaded file may hold, counted after a compressed transfer is undone:
// a bigger one (or a compression bomb) fails instead of filling the disk.
inline constexpr qint64 kMaxDownloadBytes = 256LL * 1024 * 1024;

// What every network operation consults: the run flags (owned by the run controller)
// and the settings row as read at the start of the stage.
struct NetworkContext
{
    RunState& run;
    const TRDATABASE& base;
    qint64 maxDownloadBytes = kMaxDownloadBytes;

    int readTimeout() const { return base.readtimeout > 0 ? base.readtimeout : 60; }
    int attempts() const { return std::max(1, base.trymax); }
};

// The caller's options of one request.
struct RequestOptions
{
    QByteArray referer; // may be relative to the request URL
    QByteArray cookie;  // sent unchanged as the Cookie header
    int codePage = 0;   // the collection rule's charset: 0 detect, 1 UTF-8, 2 other
    bool cacheAllowed = false;
    bool compressed = false;  // offer gzip, deflate
    bool urlEncode = false;   // percent-encode URL and referer first
    bool ssl = false;         // kept for callers; the URL's scheme decides TLS
    bool bypassProxy = false; // POST only: go direct even when a proxy is configured
    TlsPolicy tls;            // how an https:// server's certificate is treated
    // The site allows keep-alive and the rule asks for it: the connection may come from
    // an earlier request and stay open for a later one. Off, every request has its own.
    bool reuseConnection = false;
};

} // namespace mossgrove

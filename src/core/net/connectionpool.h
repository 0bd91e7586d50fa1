#pragma once

// What requests keep between them: one multi handle (and so one connection cache) and
// one share handle (host names looked up, TLS sessions) per certificate policy. A new
// multi handle for every request cost a socket pair and its set-up each time, and its
// cache never outlived the request. Internal to the network module.

#include "net/curlhandles.h"
#include "net/tls.h"

namespace mossgrove::curl {

class ConnectionPool
{
public:
    ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    bool valid() const { return m_multi && m_share; }
    CURLM* multi() const { return m_multi.get(); }
    CURLSH* share() const { return m_share.get(); }

    // Whether libcurl is inside a call on the multi handle (and so in one of a request's
    // callbacks): a request started from there cannot drive the same handle.
    bool inCall() const { return m_depth > 0; }
    CURLMcode perform(int* running);

private:
    // The share outlives the multi handle, whose cached connections refer to it.
    Share m_share;
    Multi m_multi;
    int m_depth = 0;
};

// The pool of this thread for requests with this certificate policy, created on first
// use; nullptr when libcurl cannot make one. Connections and TLS sessions never pass
// between policies: a connection opened without a check (or with another remembered
// certificate) is never handed to a request that must check, as libcurl does not count
// the check itself when it matches a cached connection.
ConnectionPool* PoolFor(const TlsPolicy& policy);

} // namespace mossgrove::curl

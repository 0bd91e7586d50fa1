#pragma once

// The certificate check of one libcurl handle. Internal to the network module and the
// FTP worker: nothing else sees libcurl.

#include "net/tls.h"

#include <atomic>
#include <curl/curl.h>

namespace mossgrove {

class TlsCheck
{
public:
    TlsCheck() = default;
    ~TlsCheck();
    TlsCheck(const TlsCheck&) = delete;
    TlsCheck& operator=(const TlsCheck&) = delete;

    // Sets the handle's certificate options for the policy. The check must stay where
    // it is for as long as the handle can connect: the TLS library calls back into it.
    // What earlier connections found is kept (a handle that keeps its connection, or
    // resumes its TLS session on a data connection, shows no certificate again).
    void apply(CURL* h, const TlsPolicy& policy);
    // Forgets what earlier connections found, before a new one.
    void clear();
    // What the connections of the handle found, given the transfer's result and the URL
    // it went to.
    TlsOutcome outcome(CURLcode code, const QByteArray& url) const;

    // Called by the TLS library for every certificate of the chain.
    int verify(int preverifyOk, void* storeContext);
    // Called when a connection of the handle sets up its TLS context.
    void attach(void* sslContext);

    // What a TLS context holds to find the check. A connection kept for later requests
    // outlives the check; the slot outlives both and then says there is no check.
    struct Slot
    {
        std::atomic<int> refs;
        TlsCheck* check;
    };

private:
    TlsPolicy m_policy;
    TlsOutcome::Refusal m_refusal = TlsOutcome::Refusal::None;
    QByteArray m_firstSeen;       // the first server certificate of the handle's connections
    QByteArray m_refusedSeen;     // the certificate refused
    QByteArray m_refusedExpected; // the one it should have been
    QByteArray m_detail;
    Slot* m_slot = nullptr; // one reference is the check's own
};

} // namespace mossgrove

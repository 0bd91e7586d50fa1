#pragma once

#include "base/records.h"
#include "net/tls.h"

#include <QByteArray>
#include <QSqlDatabase>

namespace mossgrove {

// What the publishing side does about its target's certificate: the policy of the rule
// for each request, the work-log lines for a refused certificate, the fingerprint of a
// target's own certificate kept on first use, and, for a rule that accepts any
// certificate, one warning per stage that the target is not checked.
class TargetCertificate
{
public:
    // A new article stage: an unchecked target is mentioned again.
    void BeginStage() { m_warned = false; }

    // The policy for a request of the rule to url (an https:// or ftps:// address is
    // the only kind that has a certificate).
    TlsPolicy Policy(const TRDataPost& post, const QByteArray& url);

    // After a request: false when the certificate was refused, with the reasons in the
    // work log; nothing was sent then. A first fingerprint is kept in the rule, in the
    // store and in post.
    bool Accepted(const QSqlDatabase& db, TRDataPost& post, const TlsOutcome& outcome);

private:
    bool m_warned = false;
};

} // namespace mossgrove

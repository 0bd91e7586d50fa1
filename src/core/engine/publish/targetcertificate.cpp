/*
 * Chooses the TLS policy for each publishing request from the rule's certmode and certpin. When a
 * rule accepts any certificate on an https or ftps address, it warns once per stage. After each
 * request it judges the TLS outcome: refusals are logged, and the first fingerprint a pinned rule
 * sees is kept when the rule has none yet.
 */
#include "engine/publish/targetcertificate.h"

#include "base/log.h"
#include "storage/certificatepin.h"

namespace mossgrove {

namespace {

bool carriesCertificate(const QByteArray& url)
{
    const QByteArray scheme = url.trimmed().left(8).toLower();
    return scheme.startsWith("https://") || scheme.startsWith("ftps://");
}

} // namespace

TlsPolicy TargetCertificate::Policy(const TRDataPost& post, const QByteArray& url)
{
    const TlsPolicy policy = PublishingTlsPolicy(post.certmode, post.certpin);
    // m_warned stays set until BeginStage, so a stage logs the warning once however many requests
    // follow.
    if (policy.mode == TlsPolicy::Mode::AcceptAny && !m_warned && carriesCertificate(url)) {
        m_warned = true;
        LogLine(Pane::Info,
                QStringLiteral("警告：发布规则“") + post.name +
                    QStringLiteral("”不验证目标网站的证书，账号、密码和Cookies可能被冒充的网站截获；"
                                   "请在发布规则-基本设置的“证书验证”中选择验证方式"),
                LogColour::Purple);
    }
    return policy;
}

bool TargetCertificate::Accepted(const QSqlDatabase& db, TRDataPost& post, const TlsOutcome& outcome)
{
    if (outcome.refused()) {
        const QStringList lines = TlsRefusalMessages(outcome);
        for (qsizetype i = 0; i < lines.size(); ++i)
            LogLine(Pane::Info, lines.at(i), i == 0 ? LogColour::Red : LogColour::Green);
        return false;
    }
    const TlsPolicy policy = PublishingTlsPolicy(post.certmode, post.certpin);
    // Only a Pinned rule with no pin yet and a presented fingerprint has anything to remember;
    // every other accepted outcome passes as it is.
    if (policy.mode != TlsPolicy::Mode::Pinned || !policy.pin.isEmpty() || outcome.presented.isEmpty())
        return true;
    const QString seen = QString::fromLatin1(outcome.presented);
    const QString kept = RememberCertificatePin(db, post.id, seen);
    // The store's answer wins when it returns a pin; an empty answer means the fingerprint just
    // seen is used.
    post.certpin = kept.isEmpty() ? seen : kept;
    if (NormalisedFingerprint(post.certpin.toLatin1()) == outcome.presented) {
        LogLine(Pane::Info,
                QStringLiteral("状态：已记住目标网站 ") + QString::fromLatin1(outcome.host) +
                    QStringLiteral(" 的证书指纹：") + seen,
                LogColour::Green);
    } else {
        // Another process kept a different certificate a moment earlier: the next
        // request will be refused unless the person settles which one is right.
        LogLine(Pane::Info,
                QStringLiteral("警告：目标网站 ") + QString::fromLatin1(outcome.host) +
                    QStringLiteral(" 的证书与同时记住的证书不同：") + post.certpin + QStringLiteral(" / ") +
                    seen,
                LogColour::Purple);
    }
    return true;
}

} // namespace mossgrove

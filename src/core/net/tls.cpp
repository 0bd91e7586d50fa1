#include "net/tls.h"

#include "net/tlscheck.h"

#include <QStringList>
#include <QUrl>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace mossgrove {

namespace {

QByteArray& authoritiesFile()
{
    static QByteArray path;
    return path;
}

void releaseSlot(TlsCheck::Slot* slot)
{
    if (slot && slot->refs.fetch_sub(1) == 1)
        delete slot;
}

// The TLS context lets go of the check's slot when it is freed.
void freeSlot(void*, void* slot, CRYPTO_EX_DATA*, int, long, void*)
{
    releaseSlot(static_cast<TlsCheck::Slot*>(slot));
}

// Where a handle's check is found from inside the TLS library's callbacks.
int checkIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeSlot);
    return index;
}

QByteArray fingerprintOf(X509* cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), digest, &length) != 1)
        return {};
    return NormalisedFingerprint(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

int verifyCallback(int preverifyOk, X509_STORE_CTX* store)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* slot =
        ssl ? static_cast<TlsCheck::Slot*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), checkIndex())) : nullptr;
    TlsCheck* check = slot ? slot->check : nullptr;
    return check ? check->verify(preverifyOk, store) : preverifyOk;
}

CURLcode sslContextCallback(CURL*, void* sslContext, void* check)
{
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    static_cast<TlsCheck*>(check)->attach(ctx);
    // The check decides; the handshake ends before anything is sent when it refuses.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyCallback);
    return CURLE_OK;
}

QString hostText(const QByteArray& host)
{
    return host.isEmpty() ? QStringLiteral("（未知）") : QString::fromLatin1(host);
}

} // namespace

QByteArray NormalisedFingerprint(const QByteArray& text)
{
    QByteArray hex;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            hex += char(c >= 'a' ? c - 'a' + 'A' : c);
    }
    QByteArray out;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        if (i)
            out += ':';
        out += hex.mid(i, 2);
    }
    return out;
}

TlsCheck::~TlsCheck()
{
    // Without a check, a later handshake on a kept connection (a renegotiation) falls back
    // to the library's own verdict, which refuses what only the check accepted.
    if (m_slot) {
        m_slot->check = nullptr;
        releaseSlot(m_slot);
    }
}

void TlsCheck::attach(void* sslContext)
{
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    if (!m_slot)
        m_slot = new Slot{{1}, this};
    auto* earlier = static_cast<Slot*>(SSL_CTX_get_ex_data(ctx, checkIndex()));
    if (earlier == m_slot)
        return;
    m_slot->refs.fetch_add(1);
    if (SSL_CTX_set_ex_data(ctx, checkIndex(), m_slot) == 1)
        releaseSlot(earlier);
    else
        releaseSlot(m_slot);
}

void TlsCheck::apply(CURL* h, const TlsPolicy& policy)
{
    m_policy = policy;
    m_policy.pin = NormalisedFingerprint(policy.pin);
    const bool verify = policy.mode == TlsPolicy::Mode::Verify;
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    const QByteArray& authorities = authoritiesFile();
    curl_easy_setopt(h, CURLOPT_CAINFO, verify && !authorities.isEmpty() ? authorities.constData() : nullptr);
    // A resumed TLS session shows no certificate, so the check would pass on what another
    // request saw: a request that checks starts every session afresh and leaves none.
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, policy.mode == TlsPolicy::Mode::AcceptAny ? 1L : 0L);
    if (policy.mode == TlsPolicy::Mode::AcceptAny) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, nullptr);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);
        return;
    }
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &sslContextCallback);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
}

void TlsCheck::clear()
{
    m_refusal = TlsOutcome::Refusal::None;
    m_firstSeen.clear();
    m_refusedSeen.clear();
    m_refusedExpected.clear();
    m_detail.clear();
}

int TlsCheck::verify(int preverifyOk, void* storeContext)
{
    auto* store = static_cast<X509_STORE_CTX*>(storeContext);
    // The certificate being verified is the server's own, whatever link of its chain
    // the library is looking at. Every connection is looked at: a redirect or a data
    // connection may reach another server.
    const QByteArray seen = fingerprintOf(X509_STORE_CTX_get0_cert(store));
    if (m_firstSeen.isEmpty())
        m_firstSeen = seen;
    if (m_policy.mode == TlsPolicy::Mode::Pinned) {
        // Without a remembered certificate, the first one seen is the target's for the
        // rest of the request.
        const QByteArray& expected = m_policy.pin.isEmpty() ? m_firstSeen : m_policy.pin;
        if (seen == expected && !seen.isEmpty())
            return 1;
        m_refusal = TlsOutcome::Refusal::ChangedPin;
        m_refusedSeen = seen;
        m_refusedExpected = expected;
        return 0;
    }
    if (preverifyOk || m_refusal != TlsOutcome::Refusal::None)
        return preverifyOk;
    const int error = X509_STORE_CTX_get_error(store);
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        m_refusal = TlsOutcome::Refusal::UnknownIssuer;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        m_refusal = TlsOutcome::Refusal::Expired;
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        m_refusal = TlsOutcome::Refusal::WrongHost;
        break;
    default:
        m_refusal = TlsOutcome::Refusal::Other;
        m_detail = X509_verify_cert_error_string(error);
        break;
    }
    m_refusedSeen = seen;
    return 0;
}

TlsOutcome TlsCheck::outcome(CURLcode code, const QByteArray& url) const
{
    TlsOutcome out;
    out.presented = m_refusedSeen.isEmpty() ? m_firstSeen : m_refusedSeen;
    out.host = QUrl(QString::fromLatin1(url)).host().toLatin1();
    if (m_policy.mode == TlsPolicy::Mode::AcceptAny)
        return out;
    out.refusal = m_refusal;
    out.detail = m_detail;
    out.expected = m_refusedExpected;
    // The chain was fine but the name was not: the library checks the name after the
    // handshake, outside the chain callback.
    if (out.refusal == TlsOutcome::Refusal::None && code == CURLE_PEER_FAILED_VERIFICATION)
        out.refusal = TlsOutcome::Refusal::WrongHost;
    return out;
}

QStringList CertificateModeLabels()
{
    return {QStringLiteral("验证证书（推荐）"),
            QStringLiteral("信任目标网站自己的证书（首次连接时记住指纹）"),
            QStringLiteral("不验证证书（不安全）")};
}

TlsPolicy PublishingTlsPolicy(int certificateMode, const QString& pin)
{
    TlsPolicy policy;
    switch (CertificateMode(certificateMode)) {
    case CertificateMode::AcceptAny:
        policy.mode = TlsPolicy::Mode::AcceptAny;
        break;
    case CertificateMode::OwnCertificate:
        policy.mode = TlsPolicy::Mode::Pinned;
        policy.pin = NormalisedFingerprint(pin.toLatin1());
        break;
    default: // a value this program does not know checks rather than trusts
        policy.mode = TlsPolicy::Mode::Verify;
        break;
    }
    return policy;
}

QStringList TlsRefusalMessages(const TlsOutcome& outcome)
{
    using Refusal = TlsOutcome::Refusal;
    const QString host = hostText(outcome.host);
    QStringList lines;
    QString why;
    switch (outcome.refusal) {
    case Refusal::None:
        return {};
    case Refusal::UnknownIssuer:
        why = QStringLiteral("签发者不受信任（可能是自签名证书）");
        break;
    case Refusal::Expired:
        why = QStringLiteral("证书已过期或尚未生效");
        break;
    case Refusal::WrongHost:
        why = QStringLiteral("证书不是签发给该网址的");
        break;
    case Refusal::ChangedPin:
        why = QStringLiteral("证书与记住的证书不同");
        break;
    case Refusal::Other:
        why = QStringLiteral("证书无效（") + QString::fromLatin1(outcome.detail) + u'）';
        break;
    }
    lines << QStringLiteral("错误：目标网站 ") + host + QStringLiteral(" 的证书未通过验证：") + why +
                 QStringLiteral("，已拒绝连接，未发送任何内容");
    if (outcome.refusal == Refusal::ChangedPin) {
        lines << QStringLiteral("提示：记住的证书指纹：") + QString::fromLatin1(outcome.expected)
              << QStringLiteral("提示：现在的证书指纹：") + QString::fromLatin1(outcome.presented)
              << QStringLiteral(
                     "提示：如果目标网站确实更换了证书，请在发布规则-基本设置中清空记住的证书指纹，"
                     "下次连接时将记住新证书");
    } else {
        // The fingerprint lets the person compare it with the one the site's owner gives,
        // and keep it in the rule before trusting anything.
        if (!outcome.presented.isEmpty())
            lines << QStringLiteral("提示：目标网站的证书指纹：") + QString::fromLatin1(outcome.presented);
        lines << QStringLiteral(
                     "提示：如果目标网站使用自己签发的证书，请在发布规则-基本设置的“证书验证”中选择“") +
                     QStringLiteral("信任目标网站自己的证书") + QStringLiteral("”");
    }
    return lines;
}

void SetTrustedAuthoritiesFile(const QByteArray& path)
{
    authoritiesFile() = path;
}

QByteArray TrustedAuthoritiesFile()
{
    return authoritiesFile();
}

} // namespace mossgrove

#include "net/httpclient.h"
#include "net/tls.h"
#include "netfixture.h"
#include "support/loopbackserver.h"
#include "support/testcertificates.h"

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

using Mode = TlsPolicy::Mode;
using Refusal = TlsOutcome::Refusal;

class TlsTest : public NetTest
{
protected:
    static void SetUpTestSuite() { s_certificates = new TestCertificates; }
    static void TearDownTestSuite()
    {
        delete s_certificates;
        s_certificates = nullptr;
    }
    void SetUp() override
    {
        if (!s_certificates->ok())
            GTEST_SKIP() << "no test certificates (openssl missing?)";
        SetTrustedAuthoritiesFile(s_certificates->authorityFile().toLocal8Bit());
    }
    void TearDown() override { SetTrustedAuthoritiesFile({}); }

    static TestCertificates& certificates() { return *s_certificates; }
    static inline TestCertificates* s_certificates = nullptr;
};

// A POST carrying a password, to a server showing the named certificate.
struct Sent
{
    HttpResult result;
    int requestsReceived = 0;
};

Sent postTo(NetworkContext& ctx, const TestCertificates& certificates, const QString& name,
            const TlsPolicy& policy)
{
    LoopbackServer server(certificates.certificate(name), certificates.key(name));
    EXPECT_TRUE(server.ready());
    server.fixture("/post", "[ok]");
    RequestOptions options;
    options.tls = policy;
    Sent sent;
    sent.result = HttpPost(ctx, server.url("/post"), "user=me\r\npassword=secret", options);
    sent.requestsReceived = server.requestCount();
    return sent;
}

TEST_F(TlsTest, EachPolicyAcceptsWhatItTrustsAndRefusesBeforeSendingAnything)
{
    const QByteArray selfA = certificates().fingerprint(QStringLiteral("self-a"));
    const QByteArray selfB = certificates().fingerprint(QStringLiteral("self-b"));
    ASSERT_FALSE(selfA.isEmpty());
    ASSERT_NE(selfA, selfB);
    struct Case
    {
        const char* certificate;
        Mode mode;
        QByteArray pin;
        Refusal refusal;
    };
    const Case cases[] = {
        {"signed", Mode::Verify, {}, Refusal::None},
        {"self-a", Mode::Verify, {}, Refusal::UnknownIssuer},
        {"otherhost", Mode::Verify, {}, Refusal::WrongHost},
        {"self-a", Mode::Pinned, {}, Refusal::None},    // first use
        {"self-a", Mode::Pinned, selfA, Refusal::None}, // the remembered one
        // Stored fingerprints are compared by their digits, whatever their spelling.
        {"self-a", Mode::Pinned, selfA.toLower().replace(':', ""), Refusal::None},
        {"self-b", Mode::Pinned, selfA, Refusal::ChangedPin},
        {"self-a", Mode::AcceptAny, {}, Refusal::None},
        {"otherhost", Mode::AcceptAny, {}, Refusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " mode " + std::to_string(int(c.mode)));
        const Sent sent =
            postTo(ctx, certificates(), QString::fromLatin1(c.certificate), TlsPolicy{c.mode, c.pin});
        const HttpResult& r = sent.result;
        EXPECT_EQ(r.tls.refusal, c.refusal);
        if (c.refusal == Refusal::None) {
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.body, "[ok]");
            EXPECT_EQ(sent.requestsReceived, 1);
        } else {
            EXPECT_FALSE(r.ok);
            // The password never left: the server saw no request at all.
            EXPECT_EQ(sent.requestsReceived, 0);
            EXPECT_EQ(r.tls.host, "127.0.0.1");
        }
        if (c.mode == Mode::Pinned) {
            EXPECT_EQ(r.tls.presented, certificates().fingerprint(QString::fromLatin1(c.certificate)));
        }
    }
}

TEST_F(TlsTest, RedirectToAnotherServerMustShowTheSameCertificate)
{
    const QByteArray selfA = certificates().fingerprint(QStringLiteral("self-a"));
    LoopbackServer other(certificates().certificate(QStringLiteral("self-b")),
                         certificates().key(QStringLiteral("self-b")));
    LoopbackServer own(certificates().certificate(QStringLiteral("self-a")),
                       certificates().key(QStringLiteral("self-a")));
    other.fixture("/landing", "elsewhere");
    HttpResponse away;
    away.status = 302;
    away.addHeader("Location", other.url("/landing"));
    own.fixture("/moved", away);
    // Remembered or first seen, the target's certificate holds for the whole request.
    for (const QByteArray& pin : {selfA, QByteArray()}) {
        SCOPED_TRACE(pin.isEmpty() ? "first use" : "remembered");
        RequestOptions options;
        options.tls = TlsPolicy{Mode::Pinned, pin};
        QByteArray url = own.url("/moved");
        const HttpResult r = HttpGet(ctx, url, options);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.tls.refusal, Refusal::ChangedPin);
        EXPECT_EQ(r.tls.expected, selfA);
        EXPECT_EQ(r.tls.presented, certificates().fingerprint(QStringLiteral("self-b")));
    }
    EXPECT_EQ(other.requestCount(), 0);
}

// Connections and TLS sessions kept for later requests carry no certificate to look at:
// none may let a request that checks go through on what another request accepted.
TEST_F(TlsTest, KeptConnectionsAndSessionsNeverLetARequestSkipItsCheck)
{
    const QByteArray selfA = certificates().fingerprint(QStringLiteral("self-a"));
    const QByteArray selfB = certificates().fingerprint(QStringLiteral("self-b"));
    LoopbackServer server(certificates().certificate(QStringLiteral("self-a")),
                          certificates().key(QStringLiteral("self-a")),
                          LoopbackServer::Connections::KeepAlive);
    ASSERT_TRUE(server.ready());
    server.fixture("/page", "ok");
    const auto get = [&](const TlsPolicy& policy, bool reuse) {
        RequestOptions options;
        options.tls = policy;
        options.reuseConnection = reuse;
        QByteArray url = server.url("/page");
        return HttpGet(ctx, url, options);
    };
    // A harvesting request leaves its connection and its session behind.
    ASSERT_TRUE(get(TlsPolicy{Mode::AcceptAny, {}}, true).ok);

    struct Case
    {
        const char* what;
        TlsPolicy policy;
        bool reuse;
        Refusal refusal;
    };
    const Case cases[] = {
        {"verify", {Mode::Verify, {}}, true, Refusal::UnknownIssuer},
        {"another remembered certificate", {Mode::Pinned, selfB}, true, Refusal::ChangedPin},
        // First use twice: each new connection shows the certificate to be remembered.
        {"first use", {Mode::Pinned, {}}, false, Refusal::None},
        {"first use again", {Mode::Pinned, {}}, false, Refusal::None},
        {"remembered", {Mode::Pinned, selfA}, true, Refusal::None},
    };
    int accepted = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpResult r = get(c.policy, c.reuse);
        EXPECT_EQ(r.tls.refusal, c.refusal);
        EXPECT_EQ(r.ok, c.refusal == Refusal::None);
        accepted += r.ok ? 1 : 0;
        if (!c.reuse) {
            EXPECT_EQ(r.tls.presented, selfA);
        }
    }
    // Requests refused by the check sent nothing.
    EXPECT_EQ(server.requestCount(), accepted);
    // A request that checked may reuse the connection it checked.
    EXPECT_TRUE(get(TlsPolicy{Mode::Pinned, selfA}, true).ok);
    EXPECT_EQ(server.requestCount(), accepted + 1);
}

TEST_F(TlsTest, VerifyingTrustsTheSystemStoreOnly)
{
    // Without the test authority injected, its certificate is as unknown as any other.
    SetTrustedAuthoritiesFile({});
    const Sent sent = postTo(ctx, certificates(), QStringLiteral("signed"), TlsPolicy{Mode::Verify, {}});
    EXPECT_FALSE(sent.result.ok);
    EXPECT_EQ(sent.result.tls.refusal, Refusal::UnknownIssuer);
    EXPECT_EQ(sent.requestsReceived, 0);
}

TEST_F(TlsTest, RefusalMessagesNameTheHostTheReasonAndBothFingerprints)
{
    TlsOutcome changed;
    changed.refusal = Refusal::ChangedPin;
    changed.host = "target.example";
    changed.expected = "AA:BB";
    changed.presented = "CC:DD";
    const QString text = TlsRefusalMessages(changed).join(u'\n');
    for (const char* part : {"target.example", "证书与记住的证书不同", "AA:BB", "CC:DD"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();

    TlsOutcome unknown;
    unknown.refusal = Refusal::UnknownIssuer;
    unknown.host = "target.example";
    unknown.presented = "EE:FF";
    const QString unknownText = TlsRefusalMessages(unknown).join(u'\n');
    EXPECT_TRUE(unknownText.contains(QStringLiteral("签发者不受信任")));
    EXPECT_TRUE(unknownText.contains(QStringLiteral("EE:FF")));
    EXPECT_TRUE(unknownText.contains(QStringLiteral("信任目标网站自己的证书")));
    EXPECT_TRUE(TlsRefusalMessages(TlsOutcome{}).isEmpty());
}

TEST(TlsPolicyTest, RuleSwitchValuesMapToPolicies)
{
    EXPECT_EQ(PublishingTlsPolicy(0, {}).mode, Mode::Verify);
    EXPECT_EQ(PublishingTlsPolicy(2, {}).mode, Mode::AcceptAny);
    const TlsPolicy own = PublishingTlsPolicy(1, QStringLiteral("ab:cd"));
    EXPECT_EQ(own.mode, Mode::Pinned);
    EXPECT_EQ(own.pin, "AB:CD");
    // A value this program does not know checks rather than trusts.
    EXPECT_EQ(PublishingTlsPolicy(7, {}).mode, Mode::Verify);
}

} // namespace

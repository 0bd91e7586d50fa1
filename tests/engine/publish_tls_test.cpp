// The publishing side against loopback targets over TLS: a certificate from a trusted
// authority, a target's own certificate kept on first use, a changed one, and rules that
// accept any certificate.

#include "engine/publish/publishsteps.h"
#include "net/tls.h"
#include "run/fakes.h"
#include "storage/loaders.h"
#include "support/loopbackserver.h"
#include "support/testcertificates.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

class PublishTlsTest : public ::testing::Test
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
        run.BeginRun();
    }
    void TearDown() override { SetTrustedAuthoritiesFile({}); }

    static TestCertificates& certificates() { return *s_certificates; }

    // A target site showing the named certificate, answering the check and the post.
    std::unique_ptr<LoopbackServer> target(const char* certificate)
    {
        const QString name = QString::fromLatin1(certificate);
        auto server =
            std::make_unique<LoopbackServer>(certificates().certificate(name), certificates().key(name));
        EXPECT_TRUE(server->ready());
        server->fixture("/chk", "0");
        server->fixture("/post", "[ok]");
        return server;
    }

    // An article of a stored rule with this certificate setting, aimed at the target.
    TRDataFile article(int certmode, const LoopbackServer& server)
    {
        if (ruleId == 0)
            ruleId =
                folder.insert(QStringLiteral("rule_post"), {{QStringLiteral("name"), QStringLiteral("目标")},
                                                            {QStringLiteral("certmode"), certmode}});
        TRDataFile file;
        LoadPublishingRule(folder.db(), file.post, QString::number(ruleId));
        file.post.URLchk = QString::fromLatin1(server.url("/chk?t=<%title%>"));
        file.post.URLpost = QString::fromLatin1(server.url("/post"));
        file.post.ptitle = QStringLiteral("title");
        file.title = QStringLiteral("abc");
        file.postParams = {TRpostpara{QStringLiteral("title"), {}, QStringLiteral("abc")}};
        return file;
    }

    // The duplicate check and the post, as one article stage runs them.
    bool publishes(TRDataFile& file) { return steps.CheckDuplicate(file) && steps.PublishArticle(file); }

    QString storedPin()
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT certpin FROM rule_post WHERE id=%1").arg(ruleId));
        return q.next() ? q.value(0).toString() : QStringLiteral("(no row)");
    }

    QString infoText() const
    {
        QStringList lines;
        for (const RecordingLog::Line& l : log.lines) {
            if (l.pane == Pane::Info)
                lines << l.text;
        }
        return lines.join(u'\n');
    }

    int infoLinesContaining(const QString& part) const
    {
        int n = 0;
        for (const RecordingLog::Line& l : log.lines)
            n += l.pane == Pane::Info && l.text.contains(part) ? 1 : 0;
        return n;
    }

    static inline TestCertificates* s_certificates = nullptr;
    TestFolder folder;
    ProgramSettings settings;
    RunState run;
    FakeClock clock;
    RecordingLog log;
    EngineContext ctx{folder.db(), settings, run, clock, folder.path()};
    EnginePublishingSteps steps{ctx};
    int ruleId = 0;
};

TEST_F(PublishTlsTest, NewRulesVerifyTheTargetAgainstTrustedAuthorities)
{
    auto trusted = target("signed");
    TRDataFile file = article(0, *trusted);
    EXPECT_TRUE(publishes(file)) << infoText().toStdString();
    EXPECT_EQ(trusted->requestCount(), 2);

    // A self-signed target is refused at the check: nothing reaches it, and the log says
    // which host and why.
    auto selfSigned = target("self-a");
    TRDataFile refused = article(0, *selfSigned);
    EXPECT_FALSE(steps.CheckDuplicate(refused));
    EXPECT_EQ(refused.errflag, 4);
    EXPECT_EQ(selfSigned->requestCount(), 0);
    EXPECT_TRUE(log.contains(
        QStringLiteral("错误：目标网站 127.0.0.1 的证书未通过验证：签发者不受信任（可能是自签名证书），"
                       "已拒绝连接，未发送任何内容"),
        LogColour::Red))
        << infoText().toStdString();

    // The post itself is refused the same way when the check has no address.
    refused.post.URLchk.clear();
    EXPECT_TRUE(steps.CheckDuplicate(refused));
    EXPECT_FALSE(steps.PublishArticle(refused));
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(selfSigned->requestCount(), 0);
}

TEST_F(PublishTlsTest, OwnCertificateIsKeptOnFirstUseAndAChangedOneRefused)
{
    const QString first = QString::fromLatin1(certificates().fingerprint(QStringLiteral("self-a")));
    const QString second = QString::fromLatin1(certificates().fingerprint(QStringLiteral("self-b")));
    auto own = target("self-a");

    TRDataFile file = article(1, *own);
    EXPECT_TRUE(publishes(file)) << infoText().toStdString();
    EXPECT_EQ(storedPin(), first);
    EXPECT_TRUE(log.contains(QStringLiteral("状态：已记住目标网站 127.0.0.1 的证书指纹：") + first,
                             LogColour::Green));

    // The next article loads the kept fingerprint and goes through.
    TRDataFile next = article(1, *own);
    EXPECT_EQ(next.post.certpin, first);
    EXPECT_TRUE(publishes(next)) << infoText().toStdString();
    EXPECT_EQ(own->requestCount(), 4);

    // Another certificate at the target's place: refused before anything is sent, with
    // both fingerprints in the log, and the kept one stays.
    auto impostor = target("self-b");
    TRDataFile changed = article(1, *impostor);
    EXPECT_FALSE(publishes(changed));
    EXPECT_EQ(impostor->requestCount(), 0);
    EXPECT_FALSE(changed.accepted);
    EXPECT_EQ(storedPin(), first);
    EXPECT_TRUE(log.contains(QStringLiteral("提示：记住的证书指纹：") + first, LogColour::Green));
    EXPECT_TRUE(log.contains(QStringLiteral("提示：现在的证书指纹：") + second, LogColour::Green));
    EXPECT_EQ(infoLinesContaining(QStringLiteral("证书与记住的证书不同")), 1);
}

TEST_F(PublishTlsTest, RepliesAreCheckedAgainstTheKeptCertificateToo)
{
    auto own = target("self-a");
    own->fixture("/post", "[reply]tid=5[/reply]");
    auto impostor = target("self-b");
    TRDataFile file = article(1, *own);
    file.post.isreply = true;
    file.post.pcontent = QStringLiteral("body");
    file.post.replyfield = file.post.pcontent;
    file.post.URLreply = QString::fromLatin1(impostor->url("/reply"));
    file.postParams.append(TRpostpara{QStringLiteral("body"), {}, QStringLiteral("first#-0-#second")});

    EXPECT_TRUE(steps.CheckDuplicate(file));
    EXPECT_FALSE(steps.PublishWithReplies(file));
    EXPECT_TRUE(file.accepted); // the article itself is on the target
    EXPECT_EQ(impostor->requestCount(), 0);
    EXPECT_EQ(infoLinesContaining(QStringLiteral("证书与记住的证书不同")), 1) << infoText().toStdString();
}

TEST_F(PublishTlsTest, RulesThatAcceptAnyCertificateWorkAsBeforeAndSaySoOncePerStage)
{
    const QString warning = QStringLiteral("不验证目标网站的证书");
    auto anyCertificate = target("self-a");
    for (int stage = 1; stage <= 2; ++stage) {
        TRDataFile file = article(2, *anyCertificate);
        EXPECT_TRUE(publishes(file)) << infoText().toStdString();
        EXPECT_EQ(infoLinesContaining(warning), stage);
    }
    EXPECT_TRUE(storedPin().isEmpty());

    // A plain http target has no certificate to warn about.
    LoopbackServer plain;
    plain.fixture("/chk", "0");
    plain.fixture("/post", "[ok]");
    TRDataFile file = article(2, plain);
    EXPECT_TRUE(publishes(file));
    EXPECT_EQ(infoLinesContaining(warning), 2);
}

} // namespace

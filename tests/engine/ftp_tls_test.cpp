// Attachments sent over FTP with TLS, to a server whose certificate is checked as the
// publishing rule says.

#include "engine/publish/ftpupload.h"
#include "publish_ftpserver.h"
#include "run/fakes.h"
#include "support/testcertificates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

using Mode = TlsPolicy::Mode;
using Refusal = TlsOutcome::Refusal;

TEST(FtpServerAddress, FtpsAsksForTls)
{
    // Surrounding spaces are trimmed, and a bare host asks for plain FTP.
    EXPECT_FALSE(ParseFtpServer(QStringLiteral(" ftp.example ")).tls);
    EXPECT_EQ(ParseFtpServer(QStringLiteral(" ftp.example ")).host, "ftp.example");
    const FtpServerAddress tls = ParseFtpServer(QStringLiteral("FTPS://ftp.example"));
    EXPECT_TRUE(tls.tls);
    EXPECT_EQ(tls.host, "ftp.example");
}

TEST(FtpOverTls, CertificateIsCheckedBeforeTheLogin)
{
    TestCertificates certificates;
    // The test is skipped when the certificate set could not be generated.
    if (!certificates.ok())
        GTEST_SKIP() << "no test certificates (openssl missing?)";
    // Verification trusts the test authority for this test, so "signed" passes; the setting is
    // cleared again after the loop.
    SetTrustedAuthoritiesFile(certificates.authorityFile().toLocal8Bit());
    const QByteArray selfA = certificates.fingerprint(QStringLiteral("self-a"));
    const QByteArray selfB = certificates.fingerprint(QStringLiteral("self-b"));
    struct Case
    {
        const char* certificate;
        Mode mode;
        QByteArray pin;
        Refusal refusal;
    };
    // Under Pinned, an empty pin accepts whatever certificate is shown, while a pin that differs
    // from the presented fingerprint is refused as ChangedPin.
    const Case cases[] = {
        {"signed", Mode::Verify, {}, Refusal::None},
        {"self-a", Mode::Verify, {}, Refusal::UnknownIssuer},
        {"self-a", Mode::Pinned, {}, Refusal::None},
        {"self-b", Mode::Pinned, selfA, Refusal::ChangedPin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        const QString name = QString::fromLatin1(c.certificate);
        // Each case gets fresh folders, so a file left by an earlier case cannot satisfy the
        // existence check.
        QTemporaryDir remote, local;
        TlsFtpServer server(remote.path(), "up", "pw", certificates.certificate(name),
                            certificates.key(name));
        if (!server.ready())
            GTEST_SKIP() << server.problem().toStdString();
        QFile picture(local.filePath(QStringLiteral("a.jpg")));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("picture bytes");
        picture.close();

        RecordingLog log;
        RunState run;
        run.BeginRun();
        TRDataFile file;
        file.cj.down = true;
        file.post.FTP = true;
        file.post.FTPserver = QStringLiteral("ftps://127.0.0.1");
        file.post.FTPport = server.port();
        file.post.FTPuser = QStringLiteral("up");
        file.post.FTPpsw = QStringLiteral("pw");
        // Active mode: the test server resets a passive data connection whose handshake
        // comes before the transfer command, as it may.
        file.post.FTPpasv = 0;
        file.post.pathfile = QStringLiteral("files");
        file.downloadFolder = local.path() + u'/';
        TRDataPlan plan;
        FtpUploader uploader;
        uploader.SetTlsPolicy(TlsPolicy{c.mode, c.pin});

        // a.jpg is named by the URL's last segment and read from downloadFolder; on success it
        // lands in the "files" folder on the server.
        const bool uploaded = uploader.Upload(run, file, plan, 1, 10, {QStringLiteral("http://t/up/a.jpg")});
        const TlsOutcome& outcome = uploader.LastTlsOutcome();
        EXPECT_EQ(outcome.refusal, c.refusal);
        // A trusted server saw the login and the transfer command; a refused one saw
        // neither (the user name and password never left).
        EXPECT_EQ(QFile::exists(remote.filePath(QStringLiteral("files/a.jpg"))), c.refusal == Refusal::None);
        if (c.refusal != Refusal::None) {
            EXPECT_FALSE(uploaded);
        }
        if (c.mode == Mode::Pinned) {
            // presented holds the fingerprint the server showed, whether that certificate was
            // accepted or refused.
            EXPECT_EQ(outcome.presented, c.refusal == Refusal::None ? selfA : selfB);
        }
    }
    SetTrustedAuthoritiesFile({});
}

} // namespace

/*
 * Makes the test certificates by running the openssl command-line tool in the temporary folder,
 * one process per step, and reads fingerprints back the same way. The constructor makes the
 * authority first, because both issued certificates are signed with its key and certificate file.
 * The chain of && stops at the first failing step and leaves ok() false. Files follow one naming
 * scheme in that folder (name.pem, name.key, and name.ext and name.csr for issued ones), so the
 * accessors can name them before they exist.
 */
#include "support/testcertificates.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace mossgrove::test {

namespace {

// Elliptic-curve keys: made in milliseconds, where RSA keys would slow every test down.
const QStringList kNewKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

// Runs openssl in the folder, so the serial file that -CAcreateserial makes lands there too.
// Success needs a finish within 30 s, a normal exit and exit code 0; merged output is discarded,
// and a program that does not start fails waitForFinished.
bool TestCertificates::openssl(const QStringList& arguments) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral("openssl"), arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TestCertificates::TestCertificates()
{
    // Without a folder nothing can be written, so m_ok stays false.
    if (!m_dir.isValid())
        return;
    // Valid for two days, enough for one run; -addext puts the given extension text into the
    // certificate.
    const auto selfSigned = [this](const QString& name, const QString& subject, const QString& extensions) {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewKey +
                       QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                   subject, QStringLiteral("-keyout"), key(name), QStringLiteral("-out"),
                                   certificate(name), QStringLiteral("-addext"), extensions});
    };
    // The authority signs server certificates for a name: a request, then its signature.
    const auto issued = [this](const QString& name, const QString& altName) {
        QFile ext(path(name + QStringLiteral(".ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("basicConstraints=CA:FALSE\nsubjectAltName=" + altName.toLatin1() + "\n");
        ext.close();
        return openssl(QStringList{QStringLiteral("req")} + kNewKey +
                       QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                   QStringLiteral("-keyout"), key(name), QStringLiteral("-out"),
                                   path(name + QStringLiteral(".csr"))}) &&
               openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        path(name + QStringLiteral(".csr")), QStringLiteral("-CA"), authorityFile(),
                        QStringLiteral("-CAkey"), key(QStringLiteral("ca")),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-extfile"), ext.fileName(), QStringLiteral("-out"),
                        certificate(name)});
    };
    m_ok = selfSigned(QStringLiteral("ca"), QStringLiteral("/CN=Mossgrove test authority"),
                      QStringLiteral("basicConstraints=critical,CA:TRUE")) &&
           issued(QStringLiteral("signed"), QStringLiteral("IP:127.0.0.1")) &&
           issued(QStringLiteral("otherhost"), QStringLiteral("DNS:elsewhere.invalid")) &&
           selfSigned(QStringLiteral("self-a"), QStringLiteral("/CN=127.0.0.1"),
                      QStringLiteral("subjectAltName=IP:127.0.0.1")) &&
           selfSigned(QStringLiteral("self-b"), QStringLiteral("/CN=127.0.0.1"),
                      QStringLiteral("subjectAltName=IP:127.0.0.1"));
}

// Reads standard output only, since channels are not merged here, and keeps what follows the first
// '=' in upper case; without an '=' the -1 from indexOf plus 1 keeps the whole output. A time-out
// gives an empty array.
QByteArray TestCertificates::fingerprint(const QString& name) const
{
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("x509"), QStringLiteral("-in"), certificate(name), QStringLiteral("-noout"),
             QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    if (!p.waitForFinished(30000))
        return {};
    // "sha256 Fingerprint=AB:CD:..."
    const QByteArray out = p.readAllStandardOutput().trimmed();
    return out.mid(out.indexOf('=') + 1).toUpper();
}

} // namespace mossgrove::test

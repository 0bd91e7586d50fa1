#pragma once

// Certificates made for one test run in a temporary folder with the openssl command: an
// authority of its own and a server certificate it signed for 127.0.0.1, one it signed
// for another name, and two self-signed certificates for 127.0.0.1 that differ.

#include <QString>
#include <QTemporaryDir>

namespace mossgrove::test {

class TestCertificates
{
public:
    TestCertificates();
    // Everything was made (false when openssl is missing or failed).
    bool ok() const { return m_ok; }

    QString authorityFile() const { return path(QStringLiteral("ca.pem")); }
    // Certificate and key files of the named server certificate: "signed", "otherhost",
    // "self-a" or "self-b".
    QString certificate(const QString& name) const { return path(name + QStringLiteral(".pem")); }
    QString key(const QString& name) const { return path(name + QStringLiteral(".key")); }
    // Its SHA-256 fingerprint in the program's form (AB:CD:...).
    QByteArray fingerprint(const QString& name) const;

private:
    QString path(const QString& file) const { return m_dir.filePath(file); }
    bool openssl(const QStringList& arguments) const;

    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace mossgrove::test

#pragma once

// How a request treats the server's certificate, and what it found when it refused one.
// Harvesting reads public pages as any browser of their time would, certificate or not;
// the publishing side carries account passwords, login cookies and interface keys, so it
// checks whom it talks to.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mossgrove {

struct TlsPolicy
{
    enum class Mode
    {
        AcceptAny, // no check at all
        Verify,    // the system's certificate authorities, and the host name
        Pinned     // the server's own certificate, known by its fingerprint
    };
    Mode mode = Mode::AcceptAny;
    // Pinned: the SHA-256 fingerprint the certificate must have; empty means the first
    // certificate seen is taken (and reported in TlsOutcome::presented to be kept).
    QByteArray pin;
};

struct TlsOutcome
{
    enum class Refusal
    {
        None,
        UnknownIssuer, // no trusted authority signed it (self-signed included)
        Expired,       // out of its validity period
        WrongHost,     // issued for another name
        ChangedPin,    // not the certificate remembered for this target
        Other          // another reason; detail says which
    };
    Refusal refusal = Refusal::None;
    QByteArray host;      // the server refused
    QByteArray presented; // fingerprint of the certificate the server showed, when seen
    QByteArray expected;  // the remembered fingerprint, for ChangedPin
    QByteArray detail;    // the TLS library's own words, for Other
    bool refused() const { return refusal != Refusal::None; }
};

// The stored value of a publishing rule's certificate switch.
enum class CertificateMode
{
    Verify = 0, // new rules
    OwnCertificate = 1,
    AcceptAny = 2 // rules from before the switch existed
};

// A certificate fingerprint as it is shown and stored: upper-case hexadecimal pairs
// joined by colons, whatever separators and case the text had.
QByteArray NormalisedFingerprint(const QByteArray& text);

// The publishing editor's choices, in the order of their stored values.
QStringList CertificateModeLabels();

// The policy a publishing rule asks for.
TlsPolicy PublishingTlsPolicy(int certificateMode, const QString& pin);

// The work-log lines for a refused certificate: what was refused and why (with both
// fingerprints when the remembered one changed), and what the person can do.
QStringList TlsRefusalMessages(const TlsOutcome& outcome);

// A file of trusted certificate authorities used instead of the system's store for the
// verifying requests of this process. The product never sets it; tests trust their own
// authority through it. Empty restores the system store.
void SetTrustedAuthoritiesFile(const QByteArray& path);
QByteArray TrustedAuthoritiesFile();

} // namespace mossgrove

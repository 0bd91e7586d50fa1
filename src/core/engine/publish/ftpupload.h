#pragma once

#include "base/records.h"
#include "base/runstate.h"
#include "engine/publish/ftpworker.h"

#include <QString>
#include <QStringList>

namespace mossgrove {

// The remote folder for an article's files: the rule's folder with slashes at both
// ends and the date path; empty when the setting is unusable (an empty part, or a
// character a folder name cannot hold).
QString FtpRemoteFolder(const TRDataPost& post, const QDateTime& articleTime);

// The FTP server setting: a host, or "ftps://" and a host for FTP over TLS.
struct FtpServerAddress
{
    QByteArray host;
    bool tls = false;
};
FtpServerAddress ParseFtpServer(const QString& setting);

// The upload stage: passes of worker jobs with retries, mode switches, dropping of
// files that used up their attempts and the time-out watch.
class FtpUploader
{
public:
    FtpUploader() = default;
    FtpUploader(const FtpUploader&) = delete;
    FtpUploader& operator=(const FtpUploader&) = delete;

    // files: the entries to upload (file URLs; their last path element names the local
    // file). Returns true when every file arrived, or with forcepost.
    bool Upload(RunState& run, const TRDataFile& file, const TRDataPlan& plan, int attempts, int readTimeout,
                const QStringList& files);

    // How the certificate of a server reached over TLS is treated by the next uploads.
    void SetTlsPolicy(const TlsPolicy& policy) { m_tlsPolicy = policy; }
    // What the last upload found about the certificate: a refusal, or the fingerprint
    // of the certificate accepted.
    const TlsOutcome& LastTlsOutcome() const { return m_tlsOutcome; }

private:
    TFtpthread m_worker;
    TlsPolicy m_tlsPolicy;
    TlsOutcome m_tlsOutcome;
};

} // namespace mossgrove

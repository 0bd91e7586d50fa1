#pragma once

#include "net/tls.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <memory>

namespace mossgrove {

// Everything one upload job needs and produces. The stage fills a fresh record for
// every job and the worker writes only to the record of the job it runs, so a job
// that was given up after a time-out can never touch the state of a later one.
struct FtpJob
{
    // Connection.
    QByteArray host;
    int port = 21;
    QByteArray user;
    QByteArray password;
    bool passive = true;
    int proxyKind = 0; // 0 none, 1 HTTP, 2 SOCKS5
    QByteArray proxyHost;
    int proxyPort = 80;
    QByteArray proxyUser;
    QByteArray proxyPassword;
    int timeoutMs = 60000;
    // FTP over TLS (AUTH TLS on the control connection, protected data connections),
    // with the certificate treated as the policy says.
    bool tls = false;
    TlsPolicy tlsPolicy;
    // Work.
    QString remoteFolder; // "/" or "/a/b/"
    QString localFolder;  // with a trailing separator
    bool forcepost = false;
    bool deldownfile = false;
    int delaySeconds = 0;
    QStringList remaining; // entries still to upload; the worker takes them from the end
    int attemptsLeft = 1;
    int attemptsPerFile = 1;
    // Outcome, read by the stage once done is set.
    bool result = false;
    // A refused certificate, or the fingerprint of the one accepted.
    TlsOutcome tlsOutcome;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    // Monotonic milliseconds of the last sign of life (a new file, transfer progress).
    std::atomic<qint64> lastActivity{0};
};

// The upload worker: one thread that runs one job at a time and keeps its FTP
// connection between jobs while the connection settings stay the same.
class TFtpthread : public QThread
{
public:
    TFtpthread();
    ~TFtpthread() override;
    TFtpthread(const TFtpthread&) = delete;
    TFtpthread& operator=(const TFtpthread&) = delete;

    // Hands a job over; false when the previous job has not finished yet.
    bool StartJob(std::shared_ptr<FtpJob> job);
    // Breaks off the running job's transfer.
    void Abort();
    // No job running.
    bool Idle() const;
    // Ends the thread (the running job is aborted).
    void Finish();

protected:
    void run() override;

private:
    struct Client;
    void runJob(Client& client, FtpJob& job);

    mutable QMutex m_lock;
    QWaitCondition m_wake;
    std::shared_ptr<FtpJob> m_pending;
    std::shared_ptr<FtpJob> m_running;
    bool m_quit = false;
};

// Monotonic milliseconds shared by the worker and the stage.
qint64 FtpClockMs();

} // namespace mossgrove

/*
 * Uploads an article's downloaded files over FTP: a background worker runs each pass while the
 * calling thread waits and keeps pumping messages. Upload builds a job for each pass from the post
 * settings, hands it the queue of remaining files and the attempt budget, and reads both back when
 * the job ends, so the next pass continues where the last one stopped. A pass that goes silent
 * longer than the read timeout, or is stopped, is aborted and costs one attempt. When attempts run
 * out with more than one file queued, the last file is dropped and the budget reset.
 */
#include "engine/publish/ftpupload.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "base/status.h"
#include "engine/publish/attachments.h"
#include "rules/codepage.h"
#include "rules/matching.h"

#include <QDir>
#include <QRegularExpression>

namespace mossgrove {

QString FtpRemoteFolder(const TRDataPost& post, const QDateTime& articleTime)
{
    QString folder = post.pathfile;
    folder.replace(u'\\', u'/');
    if (!folder.endsWith(u'/'))
        folder += u'/';
    if (!folder.startsWith(u'/'))
        folder.prepend(u'/');
    if (post.ymupdir > 0)
        folder += DatePath(post.ymupdir, articleTime, u'/');
    static const QRegularExpression valid(QStringLiteral(R"(^(/|(/[^\\/:"<>|]+)+/)$)"));
    return valid.match(folder).hasMatch() ? folder : QString();
}

FtpServerAddress ParseFtpServer(const QString& setting)
{
    QString host = setting.trimmed();
    FtpServerAddress address;
    if (host.startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive)) {
        address.tls = true;
        host = host.mid(7);
    }
    address.host = ToNarrow(host);
    return address;
}

bool FtpUploader::Upload(RunState& run, const TRDataFile& file, const TRDataPlan& plan, int attempts,
                         int readTimeout, const QStringList& files)
{
    const TRDataPost& post = file.post;
    // The TLS outcome is per call. finish pairs BeginRequestWait with EndRequestWait on every
    // early return.
    m_tlsOutcome = {};
    LogLine(Pane::Info, QStringLiteral("状态：FTP上传开始"));
    run.BeginRequestWait();
    const auto finish = [&run](bool result) {
        run.EndRequestWait();
        return result;
    };
    if (run.stop)
        return finish(true);
    const QString folder = FtpRemoteFolder(post, file.posttime);
    if (folder.isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("错误：FTP附件目录参数错误，请检查设置"), LogColour::Red);
        // A bad remote folder fails the article unless forcepost is set.
        return finish(plan.forcepost);
    }

    // remaining is the queue carried from pass to pass; blank entries are dropped.
    QStringList remaining;
    for (const QString& f : files) {
        if (!f.trimmed().isEmpty())
            remaining.append(f.trimmed());
    }
    // attempts and the timeout are at least 1; readTimeout is in seconds, so 30 gives 30000 ms.
    attempts = std::max(1, attempts);
    int attemptsLeft = attempts;
    bool passive = post.FTPpasv != 0;
    const qint64 timeoutMs = qint64(std::max(1, readTimeout)) * 1000;
    QString localFolder = QDir::fromNativeSeparators(file.downloadFolder);
    if (!localFolder.endsWith(u'/'))
        localFolder += u'/';

    bool passOk = false;
    bool dropped = false;
    do {
        if (run.stop) {
            passOk = false;
            break;
        }
        if (post.ftpdelay > 0)
            WaitWithMessages(post.ftpdelay * 1000, [&run] { return run.stop; });
        else
            ProcessMessages();

        // A job given up earlier must be over before the next one starts.
        const qint64 settleUntil = FtpClockMs() + timeoutMs;
        // Aborts are repeated every 5 ms until the worker is idle or one timeout has passed;
        // StartJob's answer decides what happens if it is still busy.
        while (!m_worker.Idle() && FtpClockMs() < settleUntil) {
            m_worker.Abort();
            WaitWithMessages(5);
        }
        auto job = std::make_shared<FtpJob>();
        const FtpServerAddress server = ParseFtpServer(post.FTPserver);
        job->host = server.host;
        job->tls = server.tls;
        job->tlsPolicy = m_tlsPolicy;
        // Port 21 and proxy port 80 are used when the settings are not positive.
        job->port = post.FTPport > 0 ? post.FTPport : 21;
        job->user = ToNarrow(post.FTPuser);
        job->password = ToNarrow(post.FTPpsw);
        job->passive = passive;
        job->proxyKind = post.ftpisproxy;
        job->proxyHost = ToNarrow(post.ftpproxyurl.trimmed());
        job->proxyPort = post.ftpproxyport > 0 ? post.ftpproxyport : 80;
        job->proxyUser = ToNarrow(post.ftpproxyuser.trimmed());
        job->proxyPassword = ToNarrow(post.ftpproxypwd);
        job->timeoutMs = int(timeoutMs);
        job->remoteFolder = folder;
        job->localFolder = localFolder;
        job->forcepost = plan.forcepost;
        job->deldownfile = plan.deldownfile;
        job->delaySeconds = post.ftpdelay;
        job->remaining = remaining;
        // The worker consumes both the queue and the budget, and both are read back when the job
        // is done.
        job->attemptsLeft = attemptsLeft;
        job->attemptsPerFile = attempts;
        if (!m_worker.StartJob(job)) {
            // The old job would not end: starting another could only race with it.
            LogLine(Pane::Info, QStringLiteral("状态：FTP连接超时"), LogColour::Blue);
            passOk = false;
            break;
        }

        bool timedOut = false;
        // Polls every 5 ms. Activity within the last second is reported as a network event.
        // Silence longer than the timeout, or a stop, aborts the job and allows it up to
        // min(timeout, 5 s) to finish.
        while (!job->done) {
            WaitWithMessages(5);
            const qint64 silence = FtpClockMs() - job->lastActivity;
            if (silence < 1000)
                run.NetworkEvent();
            if (silence > timeoutMs || run.stop) {
                job->stop = true;
                m_worker.Abort();
                const qint64 graceUntil = FtpClockMs() + std::min<qint64>(timeoutMs, 5000);
                while (!job->done && FtpClockMs() < graceUntil)
                    WaitWithMessages(5);
                timedOut = true;
                break;
            }
        }
        // The worker's log lines travel as queued calls: let them land before the stage
        // writes its own, so the work log keeps the order in which things happened.
        ProcessMessages();
        if (timedOut) {
            passOk = false;
            if (run.stop) {
                LogLine(Pane::Info, QStringLiteral("状态：运行中止"), LogColour::Red);
                break;
            }
            LogLine(Pane::Info, QStringLiteral("状态：FTP连接超时"), LogColour::Blue);
            // The abandoned job's record is not read: the files it was on stay queued.
            --attemptsLeft;
        } else {
            passOk = job->result;
            // A refusal is what the person must hear about, whatever a later pass saw.
            if (!m_tlsOutcome.refused() &&
                (job->tlsOutcome.refused() || !job->tlsOutcome.presented.isEmpty()))
                m_tlsOutcome = job->tlsOutcome;
            // A failed pass that shrank the queue and left the budget full means the worker itself
            // dropped a file.
            const qsizetype before = remaining.size();
            remaining = job->remaining;
            attemptsLeft = job->attemptsLeft;
            // With forcepost the worker itself drops a file that used up its attempts.
            if (!passOk && plan.forcepost && remaining.size() < before && attemptsLeft == attempts)
                dropped = true;
        }

        // Example: with 3 attempts and files a and b, three timeouts leave [a, b]; then b is
        // dropped and the budget is reset to 3. With a single file left, the loop ends.
        if (attemptsLeft <= 0) {
            if (remaining.size() > 1) {
                remaining.removeLast();
                attemptsLeft = attempts;
                dropped = true;
                passOk = false;
            }
        } else if (!passOk && post.FTPpasv == 2) {
            passive = !passive;
            LogLine(Pane::Info,
                    passive ? QStringLiteral("状态：FTP尝试更换连接模式为PASV重新上传附件")
                            : QStringLiteral("状态：FTP尝试更换连接模式为PORT重新上传附件"),
                    LogColour::Green);
        }
        run.watchdogCounter = 0;
    } while (!passOk && attemptsLeft > 0 && !run.stop);

    SetNetworkProgress(0);
    run.EndRequestWait();
    // With forcepost the stage always succeeds; otherwise it needs a successful pass, no dropped
    // file and an empty queue.
    if (plan.forcepost)
        return true;
    // A file given up on means the article's files did not all arrive.
    return passOk && !dropped && remaining.isEmpty();
}

} // namespace mossgrove

/*
 * Runs FTP upload jobs on a worker thread over one libcurl handle that is kept from job to job.
 * StartJob hands over a shared job record, and run() takes one pending job at a time under m_lock,
 * marking it running so that Abort and Finish can set its stop flag. runJob logs in again only
 * when the settings key differs from the open connection's, checks or creates the remote folder,
 * and uploads the remaining entries from the end of the list, skipping files already present and
 * resuming shorter ones by appending. Transfer progress and each new file refresh lastActivity,
 * which the stage compares with FtpClockMs to spot a stalled job.
 */
#include "engine/publish/ftpworker.h"

#include "base/log.h"
#include "base/status.h"
#include "net/tlscheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace mossgrove {

namespace {

// Size of each append when a partial remote file is resumed, so a large remainder goes out as
// several appends of at most 512 MiB each.
constexpr qint64 kAppendPiece = qint64(512) * 1024 * 1024;

struct EasyDeleter
{
    // Lets Easy free the libcurl handle, which also closes the connection cached on it.
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Log lines are dropped once the job is stopped, so a job given up after a time-out stays silent
// while a later job runs.
void say(const FtpJob& job, const QString& text, LogColour colour)
{
    if (!job.stop)
        LogLine(Pane::Info, text, colour);
}

// The same rule as say, applied to the shared network status text.
void status(const FtpJob& job, const char* text)
{
    if (!job.stop)
        SetNetworkStatus(QString::fromUtf8(text));
}

void touch(FtpJob& job)
{
    // Each call keeps the stage's time-out watch from running out for this job.
    job.lastActivity = FtpClockMs();
}

// The remote path as a URL path: absolute from the server's root (%2F), every part
// percent-encoded so that no character of a name can reach an FTP command raw.
QByteArray encodedPath(const QString& path)
{
    // Example: "/a b/c/" gives "%2Fa%20b/c", and "/" gives only "%2F", which is why callers tell
    // the root from a folder by a length of 3.
    QByteArray out = "%2F";
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += QUrl::toPercentEncoding(parts.at(i));
    }
    return out;
}

// Progress state of one command. base is the offset where the current piece starts, so appended
// pieces report progress for the whole file, and last starts at -1 so the first callback counts as
// activity.
struct Progress
{
    FtpJob* job = nullptr;
    qint64 total = 0;
    qint64 base = 0;
    curl_off_t last = -1;
    int percent = -1;
};

// A non-zero return makes libcurl abort the transfer, which is how stop breaks off an upload. Only
// a change in the uploaded byte count refreshes lastActivity, so a stalled transfer lets the
// time-out watch run out. Example: total 1000, base 400 and ulnow 100 give 50 percent, which is
// clamped to 0..100 before it is shown.
int progressCallback(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto* p = static_cast<Progress*>(data);
    if (p->job->stop)
        return 1;
    if (ulnow != p->last) {
        p->last = ulnow;
        touch(*p->job);
        if (p->total > 0) {
            const int percent = int((p->base + ulnow) * 100 / p->total);
            if (percent != p->percent) {
                p->percent = percent;
                SetNetworkProgress(std::clamp(percent, 0, 100));
            }
        }
    }
    return 0;
}

struct Source
{
    QFile* file = nullptr;
    qint64 left = 0;
};

// Hands libcurl at most the bytes left in the piece, so an append never reads past its piece.
// Returning 0 ends the upload, and a read error aborts it.
size_t readCallback(char* buffer, size_t size, size_t count, void* data)
{
    auto* s = static_cast<Source*>(data);
    const qint64 want = std::min<qint64>(qint64(size * count), s->left);
    if (want <= 0)
        return 0;
    const qint64 got = s->file->read(buffer, want);
    if (got < 0)
        return CURL_READFUNC_ABORT;
    s->left -= got;
    return size_t(got);
}

// Swallows any reply data, which libcurl would otherwise write to standard output.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

qint64 FtpClockMs()
{
    // A function-local static is initialised once and thread-safely, so the worker and the stage
    // measure from one shared origin.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// The connection of the worker: one libcurl handle, whose connection cache keeps the
// control connection open from job to job.
struct TFtpthread::Client
{
    // Before the handle: the TLS library may call back into it while the handle's
    // connection lives.
    TlsCheck tls;
    Easy easy;
    // The connection settings the open connection was made with. runJob compares this key so that
    // it can drop a connection whose settings changed.
    QByteArray settingsKey;
    bool connected = false;
    Progress progress;
    // The URL and result of the last command, which tlsOutcome reports from.
    QByteArray lastUrl;
    CURLcode lastCode = CURLE_OK;

    void drop()
    {
        // Destroying the handle closes its cached connection, so the next job logs in from
        // scratch.
        easy.reset();
        connected = false;
        tls.clear();
    }

    // What the TLS connections of the job found so far.
    TlsOutcome tlsOutcome() const { return tls.outcome(lastCode, lastUrl); }

    // Options common to every command of a job.
    bool prepare(FtpJob& job, const QByteArray& path)
    {
        // The handle is created lazily, and again after drop.
        if (!easy)
            easy.reset(curl_easy_init());
        if (!easy)
            return false;
        CURL* h = easy.get();
        // curl_easy_reset clears every option of the previous command but keeps the live
        // connection, which is why each command sets all of its options again.
        curl_easy_reset(h);
        const QByteArray url = "ftp://" + job.host + ':' + QByteArray::number(job.port) + '/' + path;
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
        if (job.tls) {
            // Nothing, not even the user name, goes out before the server is trusted.
            curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            tls.apply(h, job.tlsPolicy);
        }
        lastUrl = url;
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_USERNAME, job.user.isEmpty() ? "anonymous" : job.user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, job.password.constData());
        // libcurl takes whole seconds here, so a time-out under 1000 ms still yields 1 second
        // rather than 0.
        curl_easy_setopt(h, CURLOPT_FTP_RESPONSE_TIMEOUT, long(std::max(1, job.timeoutMs / 1000)));
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
        if (job.passive) {
            curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);
        } else {
            // "-" selects active mode on the default address, and EPRT is turned off so that plain
            // PORT is sent.
            curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
            curl_easy_setopt(h, CURLOPT_FTP_USE_EPRT, 0L);
        }
        if (job.proxyKind == 1 || job.proxyKind == 2) {
            const QByteArray proxy = (job.proxyKind == 2 ? "socks5://" : "http://") + job.proxyHost + ':' +
                                     QByteArray::number(job.proxyPort);
            curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
            if (job.proxyKind == 1)
                curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
            if (!job.proxyUser.isEmpty()) {
                curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, job.proxyUser.constData());
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, job.proxyPassword.constData());
            }
        } else {
            // An empty proxy string turns off any proxy, including one set in the environment.
            curl_easy_setopt(h, CURLOPT_PROXY, "");
        }
        // Missing folders in the path are created, and the change of folder is retried if creating
        // one fails.
        curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
        // Each command gets fresh progress state. total stays 0 except in send, so plain commands
        // never move the progress bar.
        progress = Progress{&job, 0, 0, -1, -1};
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressCallback);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        return true;
    }

    // With NOBODY no data is transferred: on a folder URL libcurl only changes into the folders
    // (creating missing ones), and on a file URL it asks for the size.
    bool command(FtpJob& job, const QByteArray& path)
    {
        if (!prepare(job, path))
            return false;
        curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
        lastCode = curl_easy_perform(easy.get());
        return lastCode == CURLE_OK;
    }

    // -1 when the size cannot be told (no such file, or the server will not say).
    qint64 remoteSize(FtpJob& job, const QByteArray& path)
    {
        if (!command(job, path))
            return -1;
        curl_off_t size = -1;
        // libcurl reports -1 here when the server gave no size.
        if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK)
            return -1;
        return qint64(size);
    }

    bool send(FtpJob& job, const QByteArray& path, QFile& file, qint64 offset, qint64 length, bool append,
              qint64 total)
    {
        // The file position is set to the piece's offset on every send, because the pieces of a
        // resume share one open QFile.
        if (!prepare(job, path) || !file.seek(offset))
            return false;
        Source source{&file, length};
        CURL* h = easy.get();
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_APPEND, append ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, readCallback);
        curl_easy_setopt(h, CURLOPT_READDATA, &source);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(length));
        progress.total = total;
        progress.base = offset;
        status(job, "文件传送中");
        lastCode = curl_easy_perform(h);
        // A completed transfer still fails when fewer than length bytes were read, for example
        // when the local file shrank.
        const bool ok = lastCode == CURLE_OK && source.left == 0;
        status(job, "等待命令");
        return ok;
    }
};

TFtpthread::TFtpthread() = default;

TFtpthread::~TFtpthread()
{
    Finish();
}

bool TFtpthread::StartJob(std::shared_ptr<FtpJob> job)
{
    // libcurl's global state is set up once, on the main thread, before any worker uses it.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    {
        QMutexLocker guard(&m_lock);
        // Only one job at a time: a new one is refused while another is pending or running, and
        // always after Finish.
        if (m_pending || m_running || m_quit)
            return false;
        // done and stop are cleared and lastActivity is set now, so the stage's time-out counts
        // from the hand-over.
        job->done = false;
        job->stop = false;
        touch(*job);
        m_pending = std::move(job);
        m_wake.wakeAll();
    }
    // The thread starts with the first job and then waits in run for later ones.
    if (!isRunning())
        start();
    return true;
}

void TFtpthread::Abort()
{
    QMutexLocker guard(&m_lock);
    // Only the running job is stopped; a pending one still runs.
    if (m_running)
        m_running->stop = true;
}

bool TFtpthread::Idle() const
{
    QMutexLocker guard(&m_lock);
    return !m_pending && !m_running;
}

void TFtpthread::Finish()
{
    {
        QMutexLocker guard(&m_lock);
        m_quit = true;
        if (m_running)
            m_running->stop = true;
        m_wake.wakeAll();
    }
    // Joins the thread. The running job sees stop at its next check or progress callback.
    wait();
}

void TFtpthread::run()
{
    // Client lives on the worker thread's stack, so the connection is only used from this thread
    // and ends with it.
    Client client;
    for (;;) {
        std::shared_ptr<FtpJob> job;
        {
            QMutexLocker guard(&m_lock);
            while (!m_pending && !m_quit)
                m_wake.wait(&m_lock);
            // On quit, a job still waiting is marked done without being run, so a stage polling
            // done is not left waiting.
            if (m_quit) {
                if (m_pending)
                    m_pending->done = true;
                m_pending.reset();
                break;
            }
            job = std::move(m_pending);
            // The worker holds its own reference, so the record stays valid even after the stage
            // has let the job go.
            m_running = job;
        }
        runJob(client, *job);
        {
            QMutexLocker guard(&m_lock);
            m_running.reset();
        }
        // done is set only after m_running is cleared, so once the stage sees done, Idle is true
        // and StartJob accepts the next job.
        job->done = true;
    }
    if (client.connected)
        SetNetworkStatus(QStringLiteral("已成功地与主机解除了连接"));
}

void TFtpthread::runJob(Client& client, FtpJob& job)
{
    job.result = false;
    // Each run of a job uses one attempt, and a finished or dropped file resets the count.
    // Example: with attemptsPerFile 3, a file that keeps failing leaves 2, 1 and then 0, and
    // forcepost can drop it only at 0.
    --job.attemptsLeft;
    if (job.remaining.isEmpty()) {
        job.result = true;
        return;
    }

    // Every setting that affects the login, including the TLS policy and pin, is part of the key,
    // so a change to any of them forces a new login.
    const QByteArray key = job.host + '\n' + QByteArray::number(job.port) + '\n' + job.user + '\n' +
                           job.password + '\n' + QByteArray::number(job.passive) + '\n' +
                           QByteArray::number(job.proxyKind) + '\n' + job.proxyHost + '\n' +
                           QByteArray::number(job.proxyPort) + '\n' + job.proxyUser + '\n' +
                           job.proxyPassword + '\n' + QByteArray::number(job.tls) + '\n' +
                           QByteArray::number(int(job.tlsPolicy.mode)) + '\n' + job.tlsPolicy.pin;
    if (client.connected && client.settingsKey != key) {
        status(job, "正在解除与主机的连接");
        client.drop();
        status(job, "已成功地与主机解除了连接");
    }
    if (!client.connected) {
        status(job, "正在查询所指定的主机的 IP 地址");
        status(job, "正在与主机连接");
        client.tls.clear();
        // Logging in is a folder command on the server root. The TLS outcome is recorded even when
        // this fails, so a refused certificate can still be reported.
        const bool connected = client.command(job, "%2F");
        if (job.tls)
            job.tlsOutcome = client.tlsOutcome();
        if (!connected) {
            say(job, QStringLiteral("错误：FTP连接失败"), LogColour::Red);
            client.drop();
            return;
        }
        client.connected = true;
        client.settingsKey = key;
        status(job, "已与主机连接成功");
    }

    // The folder, created part by part where it is missing.
    const QByteArray folderPath = encodedPath(job.remoteFolder);
    // The folder URL ends with a slash so that libcurl enters it as a folder, creating any missing
    // parts.
    if (!client.command(job, job.remoteFolder == QLatin1String("/") ? QByteArray("%2F") : folderPath + '/')) {
        if (job.attemptsLeft > 0) {
            say(job,
                QStringLiteral("状态：FTP目录 ") + job.remoteFolder +
                    QStringLiteral(" 访问失败，尝试重新访问"),
                LogColour::Green);
        } else {
            say(job, QStringLiteral("状态：FTP目录访问失败，请检查是否有该目录创建、访问权限"),
                LogColour::Red);
        }
        // Closing the connection makes the next run start with a fresh login.
        client.drop();
        return;
    }

    bool first = true;
    while (!job.remaining.isEmpty()) {
        if (job.stop)
            return;
        touch(job);
        // The delay falls between files, never before the first. It sleeps in 100 ms steps so a
        // stop is noticed quickly; delaySeconds 2 gives 20 steps.
        if (!first && job.delaySeconds > 0) {
            for (int i = 0; i < job.delaySeconds * 10 && !job.stop; ++i)
                msleep(100);
            if (job.stop)
                return;
        }
        first = false;
        // Entries are taken from the end, so removeAt never shifts the entries still waiting.
        const qsizetype index = job.remaining.size() - 1;
        QString entry = job.remaining.at(index);
        if (const qsizetype q = entry.indexOf(u'?'); q >= 0)
            entry.truncate(q);
        const qsizetype cut =
            std::max({entry.lastIndexOf(u'/'), entry.lastIndexOf(u'\\'), entry.lastIndexOf(u':')});
        const QString name = entry.mid(cut + 1).trimmed();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
            job.remaining.removeAt(index);
            continue;
        }
        const QString local = job.localFolder + name;
        say(job, QStringLiteral("执行：开始上传文件:\r\n      ") + local, LogColour::Black);
        const QFileInfo info(local);
        // -1 for a missing path or a folder; such an entry then fails below like a failed upload.
        const qint64 size = info.exists() && info.isFile() ? info.size() : -1;
        if (size == 0) {
            say(job, QStringLiteral("提示：文件无效"), LogColour::Blue);
            job.remaining.removeAt(index);
            job.attemptsLeft = job.attemptsPerFile;
            continue;
        }

        bool ok = false;
        // A missing local file fails like any other upload: nothing reached the target.
        QFile file(local);
        if (size > 0 && file.open(QIODevice::ReadOnly)) {
            // A folderPath of exactly "%2F" is the root, so the name follows it directly; other
            // folders get a slash first.
            const QByteArray remotePath = folderPath.size() > 3
                                              ? folderPath + '/' + QUrl::toPercentEncoding(name)
                                              : "%2F" + QUrl::toPercentEncoding(name);
            const qint64 remote = client.remoteSize(job, remotePath);
            if (remote == size) {
                job.remaining.removeAt(index);
                job.attemptsLeft = job.attemptsPerFile;
                say(job, QStringLiteral("状态：文件已存在"), LogColour::Black);
                continue;
            }
            // Resume. Example: local 1200 MiB and remote 100 MiB append pieces at offsets 100, 612
            // and 1124 MiB, the last one 76 MiB long.
            if (remote >= 0 && remote < size) {
                say(job, QStringLiteral("状态：开始续传文件"), LogColour::Green);
                ok = true;
                for (qint64 offset = remote; ok && offset < size; offset += kAppendPiece)
                    ok = client.send(job, remotePath, file, offset, std::min(kAppendPiece, size - offset),
                                     true, size);
                // A resume counts only when the server then reports exactly the local size.
                ok = ok && client.remoteSize(job, remotePath) == size;
            } else {
                // An unknown remote size, or a remote file longer than the local one, gets a full
                // upload from offset 0 that overwrites it.
                ok = client.send(job, remotePath, file, 0, size, false, size);
            }
            file.close();
        }
        // A stop returns with result false and leaves the entry in remaining.
        if (job.stop)
            return;
        if (!ok) {
            // The connection is marked unusable so the next job logs in again. The entry stays in
            // remaining until its attempts run out.
            client.connected = false;
            say(job, QStringLiteral("错误：附件FTP上传失败"), LogColour::Red);
            if (job.attemptsLeft > 0 || !job.forcepost)
                return;
            // With forcepost and no attempts left, the file is dropped and the counter reset, yet
            // this run still ends with result false.
            job.remaining.removeAt(index);
            job.attemptsLeft = job.attemptsPerFile;
            say(job, QStringLiteral("提示：已启用强制发布，继续执行"), LogColour::Blue);
            return;
        }
        job.remaining.removeAt(index);
        job.attemptsLeft = job.attemptsPerFile;
        say(job,
            QStringLiteral("状态：成功上传文件为：\r\n      ") + job.remoteFolder + name +
                QStringLiteral(" (") + QString::number(size) + QStringLiteral(" 字节)"),
            LogColour::Black);
        // The local copy is removed only after a successful upload.
        if (job.deldownfile)
            QFile::remove(local);
    }
    // result becomes true only when remaining was emptied without a stop.
    if (!job.stop)
        job.result = true;
}

} // namespace mossgrove

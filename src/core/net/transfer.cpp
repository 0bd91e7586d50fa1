/*
 * Runs one libcurl request to its end on the calling thread while the status bar shows what it is
 * doing, and lets the caller stop it part-way through. Each Transfer registers itself in a
 * process-wide list on construction and leaves it on destruction, so AbortAllRequests and the
 * watchdog can reach every request in flight. run() attaches the easy handle to the thread's
 * pooled multi handle, or to a multi handle of its own, and loops over perform, reading results,
 * polling and pumping messages. The header, write and progress callbacks stop the transfer when
 * shouldAbort holds or when onRedirect, onHeaders or onData refuse.
 */
#include "net/transfer.h"

#include "base/messagepump.h"
#include "base/status.h"
#include "net/connectionpool.h"
#include "net/httpclient.h"
#include "net/useragent.h"
#include "rules/codepage.h"

#include <QByteArrayList>
#include <QString>
#include <algorithm>
#include <cstring>
#include <vector>

namespace mossgrove {

namespace {

// The requests in flight, in the order they were started. Main thread only.
std::vector<Transfer*>& activeTransfers()
{
    // Raw pointers that the constructor adds and the destructor removes, so the list holds only
    // objects that still exist.
    static std::vector<Transfer*> list;
    return list;
}

namespace state {
constexpr const char* kReady = "就绪";
constexpr const char* kConnected = "连接成功";
constexpr const char* kDnsLookup = "解析域名";
constexpr const char* kDnsDone = "解析域名完成";
constexpr const char* kWaitHeader = "等待响应";
constexpr const char* kWaitBody = "正在接收数据";
constexpr const char* kBodyReceived = "接收数据完成";
constexpr const char* kWaitProxy = "等待代理连接";
constexpr const char* kAborting = "正在取消连接";
constexpr const char* kSending = "正在发送数据";
constexpr const char* kRedirect = "网址重定向";
constexpr const char* kCancelRedirect = "取消重定向";
constexpr const char* kFtpAbort = "取消当前操作";
constexpr const char* kFtpPassive = "PASV就绪";
} // namespace state

// The state texts as the status bar takes them, made once: a request shows about ten.
const QString& stateText(const char* text)
{
    struct Entry
    {
        const char* utf8;
        QString text;
    };
    // Matched by content with strcmp, so equal text from another pointer still finds its prepared
    // string; the empty entry covers setState("").
    static const Entry table[] = {
        {"", QString()},
        {state::kReady, QString::fromUtf8(state::kReady)},
        {state::kConnected, QString::fromUtf8(state::kConnected)},
        {state::kDnsLookup, QString::fromUtf8(state::kDnsLookup)},
        {state::kDnsDone, QString::fromUtf8(state::kDnsDone)},
        {state::kWaitHeader, QString::fromUtf8(state::kWaitHeader)},
        {state::kWaitBody, QString::fromUtf8(state::kWaitBody)},
        {state::kBodyReceived, QString::fromUtf8(state::kBodyReceived)},
        {state::kWaitProxy, QString::fromUtf8(state::kWaitProxy)},
        {state::kAborting, QString::fromUtf8(state::kAborting)},
        {state::kSending, QString::fromUtf8(state::kSending)},
        {state::kRedirect, QString::fromUtf8(state::kRedirect)},
        {state::kCancelRedirect, QString::fromUtf8(state::kCancelRedirect)},
        {state::kFtpAbort, QString::fromUtf8(state::kFtpAbort)},
        {state::kFtpPassive, QString::fromUtf8(state::kFtpPassive)},
    };
    for (const Entry& e : table) {
        if (std::strcmp(e.utf8, text) == 0)
            return e.text;
    }
    // Any other text is converted on every call into one string per thread, which the next unknown
    // text overwrites, so the caller must use the reference before asking again.
    thread_local QString other;
    other = QString::fromUtf8(text);
    return other;
}

bool isRedirectStatus(long status)
{
    // 300 and 304 are not here, so their headers end like those of any other response.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

bool CurlReady()
{
    // Initialised once, on first use; a failure is remembered, and every Transfer built after it
    // has no easy handle, so run() answers CURLE_FAILED_INIT.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

void curl::EnsureGlobalInit()
{
    (void)CurlReady();
}

Transfer::Transfer(NetworkContext& ctx, Kind kind) : m_ctx(ctx), m_kind(kind)
{
    if (CurlReady())
        m_easy.reset(curl_easy_init());
    // Registered even without a handle, so the destructor's removal always finds a matching entry.
    activeTransfers().push_back(this);
    if (!m_easy)
        return;
    CURL* h = m_easy.get();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Lets run() find the Transfer that owns a finished handle among the others on a shared multi
    // handle.
    curl_easy_setopt(h, CURLOPT_PRIVATE, static_cast<void*>(this));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // Without this, libcurl never calls progressCallback, and neither abort checks nor upload
    // progress happen while data is idle.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // The proxy's CONNECT answer is not the server's response.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Inactivity limit: connecting, and less than one byte a second for readtimeout seconds.
    const long timeout = m_ctx.readTimeout();
    // With readTimeout 30, connecting may take 30 seconds, and the transfer fails once it moves
    // under 1 byte a second for 30 seconds.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
    // Never a proxy from the environment unless chosen explicitly.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
}

Transfer::~Transfer()
{
    auto& list = activeTransfers();
    // Only the last entry for this object is erased; std::next(it).base() turns the reverse
    // iterator into the forward one at the same element.
    const auto it = std::find(list.rbegin(), list.rend(), this);
    if (it != list.rend())
        list.erase(std::next(it).base());
}

// Only the current response is searched, because headerLine starts m_headers again at each status
// line; the first key equal to name, ignoring case, wins, and its value is trimmed, so
// "Content-Length: 42\r" gives "42".
QByteArray Transfer::responseHeader(const QByteArray& name) const
{
    // Asked a few times per response: the lines are walked in place, without a list.
    const QByteArrayView all(m_headers);
    qsizetype start = 0;
    for (;;) {
        const qsizetype newline = all.indexOf('\n', start);
        const QByteArrayView line = all.sliced(start, (newline < 0 ? all.size() : newline) - start);
        // A line without a colon, or one starting with it, is skipped.
        if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            const QByteArrayView key = line.first(colon).trimmed();
            if (qstrnicmp(key.data(), key.size(), name.constData(), name.size()) == 0)
                return line.sliced(colon + 1).trimmed().toByteArray();
        }
        if (newline < 0)
            return {};
        start = newline + 1;
    }
}

QByteArray Transfer::currentUrl() const
{
    char* url = nullptr;
    if (m_easy && curl_easy_getinfo(m_easy.get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        return QByteArray(url);
    return {};
}

bool Transfer::shouldAbort() const
{
    return m_abortRequested || m_ctx.run.stop || m_ctx.run.timedOut;
}

void Transfer::setState(const char* text)
{
    m_ctx.run.NetworkEvent();
    // Every call counts as network activity, even when the text stays the same; the pointer
    // comparison saves the strcmp for the usual repeated constants.
    if (m_state == text || std::strcmp(m_state, text) == 0)
        return;
    m_state = text;
    SetNetworkStatus(stateText(text));
}

void Transfer::pollStates()
{
    // Every state shown: nothing to ask libcurl any more.
    if (m_connectShown && (m_lookupShown || m_usesProxy) && (m_kind != Kind::Http || m_sendEnded))
        return;
    CURL* h = m_easy.get();
    curl_off_t t = 0;
    if (!m_lookupShown && !m_usesProxy && curl_easy_getinfo(h, CURLINFO_NAMELOOKUP_TIME_T, &t) == CURLE_OK &&
        t > 0) {
        m_lookupShown = true;
        setState(state::kDnsDone);
    }
    if (!m_connectShown && curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &t) == CURLE_OK && t > 0) {
        m_connectShown = true;
        setState(state::kConnected);
    }
    if (m_kind != Kind::Http)
        return;
    // A positive pre-transfer time means the request is going out; returning here keeps the
    // sending state on screen for at least one pass.
    if (!m_sendShown && curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &t) == CURLE_OK && t > 0) {
        m_sendShown = true;
        SetNetworkProgress(0);
        setState(state::kSending);
        return;
    }
    if (m_sendShown && !m_sendEnded) {
        curl_off_t uploaded = 0;
        curl_off_t total = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &total);
        // A bodiless request ends sending at once; one with a body ends it when, say, 1000 of 1000
        // bytes are up.
        if (!m_sendsBody || uploaded >= total) {
            m_sendEnded = true;
            SetNetworkProgress(0);
            // Clearing first makes the waiting text a change even if it was already current, so
            // the status bar is set again.
            setState("");
            setState(state::kWaitHeader);
        }
    }
}

void Transfer::headerLine(QByteArrayView line)
{
    if (m_kind == Kind::Ftp) {
        // For FTP these are the server's reply lines; 227 answers PASV.
        if (line.startsWith("227"))
            setState(state::kFtpPassive);
        return;
    }
    if (line.startsWith("HTTP/")) {
        // On a fast connection the answer can come before the loop saw the request go
        // out; the states still appear in their order.
        for (int step = 0; step < 3; ++step)
            pollStates();
        // A new response begins (after a redirect or an interim 1xx answer). The code is
        // the second blank-separated word.
        m_status = 0;
        if (const qsizetype space = line.indexOf(' '); space >= 0) {
            const qsizetype from = space + 1;
            const qsizetype next = line.indexOf(' ', from);
            // "HTTP/1.1 302 Found" gives spaces at 8 and 12, so "302"; "HTTP/2 200" has no second
            // space and reads to the end; a word that is not a number gives 0.
            m_status = line.sliced(from, (next < 0 ? line.size() : next) - from).toByteArray().toLong();
        }
        m_headers = line.toByteArray();
        m_contentLength = -1;
        m_received = 0;
        SetNetworkProgress(0);
        return;
    }
    // Header lines are kept with their line ends; only the blank line ends the block.
    if (!line.trimmed().isEmpty()) {
        m_headers += line;
        return;
    }
    // End of this response's headers.
    if (m_status >= 100 && m_status < 200)
        return;
    const QByteArray location = responseHeader("Location");
    if (isRedirectStatus(m_status) && !location.isEmpty()) {
        SetNetworkProgress(0);
        setState(state::kRedirect);
        // A refusal makes headerCallback return 0, and libcurl then stops the transfer instead of
        // following the Location.
        if (onRedirect && !onRedirect(location))
            m_refused = true;
        return;
    }
    bool ok = false;
    // Missing or non-numeric Content-Length leaves -1, and progress then creeps by one per chunk.
    const qint64 length = responseHeader("Content-Length").toLongLong(&ok);
    m_contentLength = ok ? length : -1;
    SetNetworkProgress(0);
    setState(state::kWaitBody);
    if (onHeaders && !onHeaders())
        m_refused = true;
}

size_t Transfer::headerCallback(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    const QByteArrayView line(data, qsizetype(bytes));
    if (t->shouldAbort()) {
        // A redirect that is not followed any more says so.
        if (t->m_kind == Kind::Http && line.trimmed().isEmpty() && isRedirectStatus(t->m_status) &&
            !t->responseHeader("Location").isEmpty())
            t->setState(state::kCancelRedirect);
        t->m_refused = true;
        // Handing libcurl back fewer bytes than it gave ends the transfer with an error.
        return 0;
    }
    t->m_ctx.run.NetworkEvent();
    t->headerLine(line);
    return t->m_refused ? 0 : bytes;
}

size_t Transfer::writeCallback(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    if (t->shouldAbort()) {
        t->m_refused = true;
        return 0;
    }
    t->m_ctx.run.NetworkEvent();
    if (bytes > 0) {
        t->m_received += qint64(bytes);
        if (t->m_kind == Kind::Http) {
            // With 2000 announced bytes and 500 received, progress shows 25; past the announced
            // length it creeps like an unknown length.
            if (t->m_contentLength > 0 && t->m_received <= t->m_contentLength)
                SetNetworkProgress(int(t->m_received * 100 / t->m_contentLength));
            else
                SetNetworkProgress(NetworkProgress() + 1);
        }
    }
    if (t->onData && !t->onData(data, bytes)) {
        t->m_refused = true;
        return 0;
    }
    return bytes;
}

int Transfer::progressCallback(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                               curl_off_t ulnow)
{
    auto* t = static_cast<Transfer*>(self);
    if (t->shouldAbort()) {
        t->m_refused = true;
        // A nonzero answer makes libcurl end the transfer as aborted by callback.
        return 1;
    }
    // Libcurl calls this also while nothing moves; only movement is a network event.
    if (ulnow != t->m_lastUp) {
        t->m_lastUp = ulnow;
        t->m_ctx.run.NetworkEvent();
        if (ultotal > 0 && ultotal >= ulnow)
            SetNetworkProgress(int(ulnow * 100 / ultotal));
    }
    if (dlnow != t->m_lastDown) {
        t->m_lastDown = dlnow;
        t->m_ctx.run.NetworkEvent();
        // HTTP download progress comes from writeCallback; here only FTP uses the totals, capped
        // at 100.
        if (t->m_kind == Kind::Ftp && dltotal > 0)
            SetNetworkProgress(int(std::min<curl_off_t>(100, dlnow * 100 / dltotal)));
    }
    return 0;
}

Transfer::Outcome Transfer::run()
{
    Outcome out;
    if (!m_easy) {
        out.code = CURLE_FAILED_INIT;
        return out;
    }
    // The buffer lives on this stack, so it is unset before returning, and libcurl never writes
    // into it afterwards.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(m_easy.get(), CURLOPT_ERRORBUFFER, errorBuffer);

    // The thread's pool, unless this request starts inside another one's callback (libcurl
    // is in a call on that multi handle then): such a request gets a handle of its own.
    curl::ConnectionPool* pool = curl::PoolFor(m_policy);
    if (pool && pool->inCall())
        pool = nullptr;
    curl::Multi own;
    if (!pool)
        own.reset(curl_multi_init());
    CURLM* const multi = pool ? pool->multi() : own.get();
    if (!multi) {
        out.code = CURLE_FAILED_INIT;
        return out;
    }
    // Set before attaching, while libcurl has not begun the transfer.
    prepareConnection(pool ? pool->share() : nullptr);
    // Reset before attaching, because another request's loop may mark this one finished from here
    // on.
    m_finished = false;
    curl::MultiAttachment attachment(multi, m_easy.get());
    if (!attachment.attached()) {
        out.code = CURLE_FAILED_INIT;
        return out;
    }
    setState(m_usesProxy ? state::kWaitProxy : state::kDnsLookup);

    bool done = false;
    for (;;) {
        int running = 0;
        if (pool)
            pool->perform(&running);
        else
            curl_multi_perform(multi, &running);
        int left = 0;
        // On a shared multi handle, the messages of other requests can surface in this loop; each
        // is marked on its owner, so a request whose result someone else read still ends its own
        // loop.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            char* owner = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
            if (auto* t = reinterpret_cast<Transfer*>(owner)) {
                t->m_finished = true;
                t->m_result = msg->data.result;
            }
        }
        if (m_finished) {
            out.code = m_result;
            done = true;
            break;
        }
        // No transfer left and no result for this one: the loop ends without a code.
        if (running == 0)
            break;
        if (shouldAbort()) {
            out.aborted = true;
            break;
        }
        pollStates();
        // Waits at most 10 ms, so the message pump runs often even while the network is silent.
        curl_multi_poll(multi, nullptr, 0, 10, nullptr);
        // Timers, the stop button and the watchdog run here.
        ProcessMessages();
    }
    // A callback refusal counts as an abort even when libcurl reported the transfer done, and then
    // the code libcurl gave is kept.
    if (m_refused || (out.aborted && !done))
        out.aborted = true;
    if (out.aborted) {
        setState(m_kind == Kind::Ftp ? state::kFtpAbort : state::kAborting);
        // Only a loop that broke off before a result takes the abort code.
        if (!done)
            out.code = CURLE_ABORTED_BY_CALLBACK;
    }
    // Detached before the response code and URL are read, and before the next request may use the
    // multi handle.
    attachment.detach();

    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    out.status = status;
    out.effectiveUrl = currentUrl();
    out.error = QByteArray(errorBuffer);
    curl_easy_setopt(m_easy.get(), CURLOPT_ERRORBUFFER, nullptr);

    if (out.ok())
        setState(m_kind == Kind::Ftp ? state::kReady : state::kBodyReceived);
    // The request is done.
    SetNetworkProgress(0);
    setState("");
    return out;
}

void Transfer::prepareConnection(CURLSH* share)
{
    CURL* h = m_easy.get();
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    // A request that may not reuse a connection opens its own and closes it when done, so
    // nothing is left in the cache either. FTP keeps a session state of its own on the
    // connection and never reuses one.
    const bool reuse = m_reuse && m_kind == Kind::Http;
    // Not reusing means a new connection that is closed after the request, so none stays cached
    // for later requests.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, reuse ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, reuse ? 0L : 1L);
}

void AbortAllRequests()
{
    // Copy first: aborting never unregisters, but stay safe against changes.
    const std::vector<Transfer*> list = activeTransfers();
    // The newest request first, so one started inside another's callback stops before its caller.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->requestAbort();
}

int ActiveRequestCount()
{
    return int(activeTransfers().size());
}

void ApplyCommonHttpOptions(CURL* h, const QByteArray& url, const curl::HeaderList& headers)
{
    curl_easy_setopt(h, CURLOPT_URL, WireUrl(url).constData());
    // Redirects are held to the same two schemes as the first URL.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 15L);
    // Dot segments such as "/a/../b" go to the server as written.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // No certificate check by default; a TlsCheck::apply made after this sets both options for its
    // policy.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
}

void AppendIdentityHeaders(curl::HeaderList& headers, const TRDATABASE& base, const QByteArray& referer,
                           const QByteArray& cookie)
{
    if (!referer.isEmpty())
        headers.append("Referer: " + referer);
    // One line only: a line break in the setting would start another header.
    QByteArray agent = ToNarrow(base.userAgent);
    // Cut at the first line break of either kind, so "A\r\nB" keeps "A".
    if (const qsizetype end = agent.indexOf('\n'); end >= 0)
        agent.truncate(end);
    if (const qsizetype end = agent.indexOf('\r'); end >= 0)
        agent.truncate(end);
    agent = agent.trimmed();
    // An empty or all-blank setting falls back to the default agent.
    headers.append("User-Agent: " + (agent.isEmpty() ? QByteArray(kDefaultUserAgent) : agent));
    if (!cookie.isEmpty())
        headers.append("Cookie: " + cookie);
    const QByteArray language = ToNarrow(base.acceptlan);
    if (!language.isEmpty())
        headers.append("Accept-Language: " + language);
}

void RequestWatchdogTick(RunState& run, int readTimeout)
{
    ++run.watchdogCounter;
    // With readTimeout 30 the limit is 35 ticks, and with 0 or less it is 65; only a busy run
    // times out, and the counter starts over after the abort.
    const int limit = (readTimeout > 0 ? readTimeout : 60) + 5;
    if (run.busy && run.watchdogCounter > limit) {
        run.timedOut = true;
        AbortAllRequests();
        run.watchdogCounter = 0;
    }
}

} // namespace mossgrove

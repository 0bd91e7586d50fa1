#include "support/loopbackserver.h"

#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <zlib.h>

namespace mossgrove::test {

namespace {

// Upper bound for every stall and hold wait, so a test that never releases cannot keep a server
// thread blocked longer than this.
constexpr auto kMaxStall = std::chrono::seconds(30);

// Size-exact copy, so embedded zero bytes survive the conversion.
QByteArray qb(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::string sb(const QByteArray& b)
{
    return std::string(b.constData(), size_t(b.size()));
}

// Deflates data in one call, and windowBits picks the wrapper as zlib defines it: 15 gives a zlib
// header, 15+16 a gzip header and trailer, and -15 raw deflate with neither. Returns empty when
// the stream cannot be set up.
QByteArray compress(const QByteArray& data, int windowBits)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The buffer is sized to deflateBound plus slack, so a single deflate with Z_FINISH has room
    // for the whole stream; total_out then trims it to the bytes actually written.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size())) + 32), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

} // namespace

// Scans in arrival order, so with repeated headers the first one wins.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A throw-away key and self-signed certificate for 127.0.0.1; false when openssl fails.
bool makeCertificate(const QTemporaryDir& dir)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // Writes key.pem and cert.pem into dir; -nodes leaves the key unencrypted so the server can
    // load it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    // A timeout after 30 seconds, a crash or a non-zero exit all count as failure.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

// State behind the pimpl. Three mutexes keep apart the route table and request log, the stall
// flag, and the hold table, so a handler blocked in one wait never holds the lock the test thread
// needs to log, query or release.
struct LoopbackServer::Impl
{
    QTemporaryDir certDir;
    std::unique_ptr<httplib::Server> owned;
    // Set by start once a server object exists, so it stays null when the TLS server cannot be
    // built or no start happened.
    httplib::Server* serverPtr = nullptr;
    std::thread thread;
    int port = 0;
    bool tls = false;
    bool keepAlive = false;

    mutable std::mutex mutex;
    QMap<QByteArray, HttpHandler> routes;
    QList<HttpRequest> requests;

    std::mutex stallMutex;
    std::condition_variable stallCv;
    bool released = false;

    std::mutex holdMutex;
    std::condition_variable holdCv;
    QMap<QByteArray, qsizetype> held; // path, bytes sent before holding
    // Handler threads currently blocked in waitHeld, read by heldCount.
    int holding = 0;

    // Waits until the path is no longer held, or the bound is reached.
    void waitHeld(const QByteArray& path)
    {
        std::unique_lock lock(holdMutex);
        // The counter changes under holdMutex on both sides of the wait, so heldCount sees a
        // request only while it is actually blocked.
        ++holding;
        // The predicate returns at once when the path was never held or was released before the
        // wait began, and it also absorbs spurious wakeups.
        holdCv.wait_for(lock, kMaxStall, [&] { return !held.contains(path); });
        --holding;
    }

    // Waits until released, the server stops, or the bound is reached.
    void stall()
    {
        std::unique_lock lock(stallMutex);
        stallCv.wait_for(lock, kMaxStall, [this] { return released; });
    }

    void handle(const httplib::Request& req, httplib::Response& res)
    {
        // The httplib request is copied into the Qt-side form before any lock is taken, so the log
        // entry and the handler see the same values.
        HttpRequest r;
        r.method = qb(req.method);
        r.target = qb(req.target);
        r.path = qb(req.path);
        r.body = qb(req.body);
        r.clientPort = req.remote_port;
        for (const auto& [k, v] : req.headers)
            r.headers.append({qb(k), qb(v)});
        HttpHandler handler;
        {
            std::lock_guard lock(mutex);
            requests.append(r);
            // Example: a request for /a%20b.htm?x=1 has path "/a b.htm" and target
            // "/a%20b.htm?x=1"; the first lookup uses the decoded path, and the fallback uses the
            // target cut at '?', that is "/a%20b.htm".
            handler = routes.value(r.path);
            // Fixtures may be registered under the escaped form of their path too.
            if (!handler)
                handler = routes.value(
                    r.target.left(r.target.indexOf('?') < 0 ? r.target.size() : r.target.indexOf('?')));
        }
        // -1 means the path is not held, 0 means hold before any answer, and a positive count
        // means send that many bytes, then hold. The hold table is keyed by the decoded path only.
        qsizetype sendFirst = -1;
        {
            std::lock_guard lock(holdMutex);
            sendFirst = held.value(r.path, -1);
        }
        // A zero-byte hold blocks here, before the handler even runs, so the client sees neither
        // status nor headers until release.
        if (sendFirst == 0)
            waitHeld(r.path);
        if (handler) {
            const HttpResponse out = handler(r);
            res.status = out.status;
            for (const auto& [k, v] : out.headers)
                res.set_header(sb(k), sb(v));
            // A partial hold goes through a chunked provider. It writes the first sendFirst bytes
            // (or the whole body if it is shorter), blocks in waitHeld, and then writes the rest
            // only while the client is still connected. Body and path are captured by copy because
            // the provider runs after handle has returned.
            if (sendFirst > 0) {
                const std::string body = sb(out.body);
                const QByteArray path = r.path;
                res.set_chunked_content_provider(
                    sb(out.contentType), [this, body, path, sendFirst](size_t, httplib::DataSink& sink) {
                        const size_t first = std::min(body.size(), size_t(sendFirst));
                        sink.write(body.data(), first);
                        waitHeld(path);
                        if (sink.is_writable())
                            sink.write(body.data() + first, body.size() - first);
                        sink.done();
                        return true;
                    });
                return;
            }
            res.set_content(sb(out.body), sb(out.contentType).c_str());
            return;
        }
        // Only paths with no registered handler reach the built-ins, so a fixture on /echo or
        // /status/404 overrides them.
        builtIn(req, r, res);
    }

    void builtIn(const httplib::Request& req, const HttpRequest& r, httplib::Response& res)
    {
        const QByteArray& path = r.path;
        if (path == "/echo") {
            // The request line uses the raw target, and a blank line separates the header lines
            // from the body.
            QByteArray text = r.method + " " + r.target + "\n";
            for (const auto& [k, v] : r.headers)
                text += k + ": " + v + "\n";
            text += "\n" + r.body;
            res.set_content(sb(text), "text/plain");
        } else if (path.startsWith("/status/")) {
            // mid(8) drops "/status/", so /status/503 answers 503; with ?empty=1 no body is set.
            res.status = path.mid(8).toInt();
            if (req.get_param_value("empty") != "1")
                res.set_content("status " + sb(path.mid(8)), "text/html");
        } else if (path.startsWith("/redirect/")) {
            // Each hop counts down: /redirect/3 leads through 2 and 1 to 0, which answers "final",
            // and so does any count of zero or below.
            const int n = path.mid(10).toInt();
            if (n <= 0) {
                res.set_content("final", "text/html");
            } else {
                res.status = 302;
                res.set_header("Location", "/redirect/" + std::to_string(n - 1));
            }
        } else if (path == "/slow") {
            // Without query values the endpoint sends 5 chunks, 100 ms apart.
            const int chunks = req.has_param("chunks") ? std::stoi(req.get_param_value("chunks")) : 5;
            const int ms = req.has_param("ms") ? std::stoi(req.get_param_value("ms")) : 100;
            res.set_chunked_content_provider(
                "text/html", [chunks, ms](size_t offset, httplib::DataSink& sink) {
                    for (int i = 0; i < chunks && sink.is_writable(); ++i) {
                        // Each pause is capped at 5000 ms, and the loop stops early once the
                        // client has gone.
                        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5000)));
                        sink.write("x", 1);
                    }
                    (void)offset;
                    sink.done();
                    return true;
                });
        } else if (path == "/stall") {
            res.set_chunked_content_provider("text/html", [this](size_t offset, httplib::DataSink& sink) {
                // offset is zero only on the first call, so the first chunk is written once before
                // the provider stalls and then ends the body.
                if (offset == 0)
                    sink.write("<p>first</p>", 12);
                stall();
                sink.done();
                return true;
            });
        } else if (path == "/stall-headers") {
            // The stall comes before set_content, so neither status line nor headers leave until
            // release.
            stall();
            res.set_content("late", "text/html");
        } else {
            res.status = 404;
            res.set_content("not found", "text/html");
        }
    }
};

LoopbackServer::LoopbackServer(Scheme scheme, Connections connections) : m(std::make_unique<Impl>())
{
    // This only decides the keep-alive count set later in start.
    m->keepAlive = connections == Connections::KeepAlive;
    if (scheme == Scheme::Http) {
        start({}, {});
        return;
    }
    // For Https no server is started when the folder or openssl fails; ready() then reports false.
    if (!m->certDir.isValid() || !makeCertificate(m->certDir))
        return;
    start(m->certDir.filePath(QStringLiteral("cert.pem")).toLocal8Bit(),
          m->certDir.filePath(QStringLiteral("key.pem")).toLocal8Bit());
}

LoopbackServer::LoopbackServer(const QString& certificateFile, const QString& keyFile,
                               Connections connections)
    : m(std::make_unique<Impl>())
{
    m->keepAlive = connections == Connections::KeepAlive;
    start(certificateFile.toLocal8Bit(), keyFile.toLocal8Bit());
}

void LoopbackServer::start(const QByteArray& cert, const QByteArray& key)
{
    // An empty certificate path selects plain HTTP.
    m->tls = !cert.isEmpty();
    if (m->tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
        // When the certificate or key cannot be loaded, owned and serverPtr stay unset, so ready()
        // is false and the destructor has nothing to stop.
        if (!ssl->is_valid())
            return;
        m->owned = std::move(ssl);
    } else {
        m->owned = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *m->owned;
    m->serverPtr = &server;
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { m->handle(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    // A count of 1 closes every connection after one answer (OneRequest); KeepAlive lets one
    // connection carry up to 1000 requests.
    server.set_keep_alive_max_count(m->keepAlive ? 1000 : 1);
    // Kept connections end soon after the last answer, so stopping the server never waits long.
    server.set_keep_alive_timeout(1);
    // Binding before listening fixes the port, so port() and url() are known as soon as the
    // constructor returns.
    m->port = server.bind_to_any_port("127.0.0.1");
    if (m->port <= 0)
        return;
    m->thread = std::thread([&server] { server.listen_after_bind(); });
    // Polls up to about 5 seconds (500 × 10 ms) for the listen thread; the constructor returns
    // either way and ready() tells the outcome.
    for (int i = 0; i < 500 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

LoopbackServer::~LoopbackServer()
{
    // Releasing stalls and holds first lets blocked handler threads finish, so stop() and the join
    // need not wait out kMaxStall.
    releaseStalled();
    releaseHeld();
    if (m->serverPtr)
        m->serverPtr->stop();
    if (m->thread.joinable())
        m->thread.join();
}

bool LoopbackServer::ready() const
{
    return m->serverPtr && m->serverPtr->is_running();
}

int LoopbackServer::port() const
{
    return m->port;
}

QByteArray LoopbackServer::url(const QByteArray& path) const
{
    return (m->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(m->port) + path;
}

void LoopbackServer::fixture(const QByteArray& path, const HttpResponse& response)
{
    // The response is captured by value in the handler, so every request to the path gets the same
    // answer.
    route(path, [response](const HttpRequest&) { return response; });
}

void LoopbackServer::fixture(const QByteArray& path, const QByteArray& body, const QByteArray& contentType)
{
    HttpResponse r;
    r.body = body;
    r.contentType = contentType;
    fixture(path, r);
}

void LoopbackServer::route(const QByteArray& path, HttpHandler handler)
{
    std::lock_guard lock(m->mutex);
    // A second registration for a path replaces the first; handle looks routes up under the same
    // mutex, so the change takes effect for the next request.
    m->routes.insert(path, std::move(handler));
}

QList<HttpRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(m->mutex);
    return m->requests;
}

HttpRequest LoopbackServer::lastRequest() const
{
    std::lock_guard lock(m->mutex);
    // With an empty log this returns a default HttpRequest: empty fields and clientPort 0.
    return m->requests.isEmpty() ? HttpRequest() : m->requests.last();
}

int LoopbackServer::requestCount() const
{
    std::lock_guard lock(m->mutex);
    return int(m->requests.size());
}

int LoopbackServer::connectionCount() const
{
    std::lock_guard lock(m->mutex);
    // Connections are told apart by the client's port. Example: requests from ports 5001, 5001 and
    // 5002 count as 2.
    QList<int> ports;
    for (const HttpRequest& r : m->requests) {
        if (!ports.contains(r.clientPort))
            ports.append(r.clientPort);
    }
    return int(ports.size());
}

void LoopbackServer::clearRequests()
{
    std::lock_guard lock(m->mutex);
    // Only the log is cleared; routes, holds and the stall flag stay as they are.
    m->requests.clear();
}

void LoopbackServer::releaseStalled()
{
    {
        std::lock_guard lock(m->stallMutex);
        m->released = true;
    }
    m->stallCv.notify_all();
}

void LoopbackServer::hold(const QByteArray& path, qsizetype sendFirst)
{
    std::lock_guard lock(m->holdMutex);
    // A negative count is stored as 0, which means hold before any answer; holding the same path
    // again replaces its count.
    m->held.insert(path, std::max<qsizetype>(0, sendFirst));
}

int LoopbackServer::heldCount() const
{
    std::lock_guard lock(m->holdMutex);
    // Counts blocked handler threads, not held paths.
    return m->holding;
}

void LoopbackServer::releaseHeld()
{
    {
        std::lock_guard lock(m->holdMutex);
        // Clearing the whole table ends the current waits and also lets later requests to those
        // paths pass unheld.
        m->held.clear();
    }
    m->holdCv.notify_all();
}

QByteArray GzipBytes(const QByteArray& data)
{
    return compress(data, 15 + 16);
}

QByteArray ZlibBytes(const QByteArray& data)
{
    return compress(data, 15);
}

QByteArray RawDeflateBytes(const QByteArray& data)
{
    return compress(data, -15);
}

} // namespace mossgrove::test

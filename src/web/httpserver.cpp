/*
 * Runs libmicrohttpd without a thread of its own, driven from the Qt event loop. A QSocketNotifier
 * on the library's epoll descriptor and a single-shot timer both call run(), which calls MHD_run
 * and then sets the timer from MHD_get_timeout. Each request gets an HttpExchange, held through a
 * heap shared_ptr in the library's per-connection context. After the head, screen may refuse the
 * request. After the body, handle receives it, and it is answered with an HttpReply or an
 * HttpStream. A connection without an answer is suspended and resumed when reply(), write() or
 * close() supplies one. The destructor wakes every suspended connection before stopping the
 * library.
 */
#include "web/httpserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>

namespace mossgrove {

namespace {

// Per connection, the memory for the request line, the headers and the read buffer: a
// request whose head does not fit is refused (431) without growing anything.
constexpr size_t kConnectionMemory = 32 * 1024;

MHD_Result toResult(bool yes)
{
    return yes ? MHD_YES : MHD_NO;
}

// Value iterator for MHD_get_connection_values. A key with no value is stored with an empty value,
// and returning MHD_YES keeps the iteration going.
MHD_Result collect(void* list, MHD_ValueKind, const char* key, const char* value)
{
    static_cast<HeaderList*>(list)->emplace_back(QByteArray(key), QByteArray(value ? value : ""));
    return MHD_YES;
}

} // namespace

// Returns the first header whose name matches, ignoring case, or an empty array if none matches;
// count() tells a repeated header apart from a single one.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int HttpRequest::count(const QByteArray& name) const
{
    return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& entry) {
        return entry.first.compare(name, Qt::CaseInsensitive) == 0;
    }));
}

// Unlike headers, query names are matched exactly, and the first match wins.
QByteArray HttpRequest::queryValue(const QByteArray& name) const
{
    for (const auto& [key, value] : query) {
        if (key == name)
            return value;
    }
    return {};
}

// The C library's callbacks, each passing on to the server or the stream it was given.
struct HttpServerCallbacks
{
    static MHD_Result request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char* upload, size_t* uploadSize, void** context)
    {
        return toResult(static_cast<HttpServer*>(cls)->onRequest(connection, url, method, upload, uploadSize,
                                                                 context) == MHD_YES);
    }

    // The library calls this however the request ends. The exchange is marked Done and its
    // connection cleared, so a later reply() stores nothing and resume() skips a null connection.
    // Only the heap holder is freed; a handler still holding a copy keeps the exchange alive.
    static void completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode)
    {
        auto* exchange = static_cast<std::shared_ptr<HttpExchange>*>(*context);
        if (!exchange)
            return;
        (*exchange)->m_state = HttpExchange::State::Done;
        (*exchange)->m_connection = nullptr;
        delete exchange;
        *context = nullptr;
    }

    // Content reader for streamed answers. Once the server is stopping, it ends the stream with an
    // error so the connection closes.
    static ssize_t read(void* cls, uint64_t, char* buffer, size_t max)
    {
        HttpStream& s = **static_cast<std::shared_ptr<HttpStream>*>(cls);
        if (s.m_server == nullptr || s.m_server->m_stopping)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        // With no queued data and no close, returning 0 after suspending lets write() or close()
        // resume the connection later.
        if (s.m_chunks.empty()) {
            if (s.m_closing)
                return MHD_CONTENT_READER_END_OF_STREAM;
            // Nothing to send: the connection rests until something is written.
            MHD_suspend_connection(s.m_connection);
            s.m_suspended = true;
            return 0;
        }
        // Fills the buffer from the chunk queue, and m_offset keeps the position within the front
        // chunk. With chunks of 10 and 20 bytes and max 16, the first chunk goes whole, then 6
        // bytes of the second, leaving m_offset at 6.
        size_t done = 0;
        while (done < max && !s.m_chunks.empty()) {
            const QByteArray& chunk = s.m_chunks.front();
            const size_t n = std::min(max - done, static_cast<size_t>(chunk.size() - s.m_offset));
            std::memcpy(buffer + done, chunk.constData() + s.m_offset, n);
            done += n;
            s.m_offset += static_cast<qsizetype>(n);
            if (s.m_offset == chunk.size()) {
                s.m_chunks.pop_front();
                s.m_offset = 0;
            }
        }
        // m_queued counts bytes written but not yet handed to the library.
        s.m_queued -= static_cast<qint64>(done);
        return static_cast<ssize_t>(done);
    }

    // Runs when the library releases the stream's response. Unsent data is dropped, onGone is
    // told, and the holder made in answerStream is deleted.
    static void streamGone(void* cls)
    {
        auto* holder = static_cast<std::shared_ptr<HttpStream>*>(cls);
        HttpStream& s = **holder;
        s.m_gone = true;
        s.m_connection = nullptr;
        s.m_chunks.clear();
        s.m_queued = 0;
        if (s.onGone)
            s.onGone();
        delete holder;
    }
};

// Empty data is ignored, so it never wakes the connection. A write to a suspended stream resumes
// it, and read() is called again.
void HttpStream::write(const QByteArray& data)
{
    if (!isOpen() || data.isEmpty())
        return;
    m_chunks.push_back(data);
    m_queued += data.size();
    if (m_suspended) {
        m_suspended = false;
        m_server->resume(m_connection);
    }
}

// Only sets the flag; read() ends the stream after every queued chunk has been sent.
void HttpStream::close()
{
    if (!isOpen())
        return;
    m_closing = true;
    if (m_suspended) {
        m_suspended = false;
        m_server->resume(m_connection);
    }
}

// Only the first answer counts, and none once the exchange is Done. Called from inside handle, the
// answer is sent by onRequest straight after; called later, the suspended connection is resumed
// and onRequest runs again to send it.
void HttpExchange::reply(HttpReply reply)
{
    if (m_state == State::Done || m_reply || m_stream)
        return;
    m_reply = std::move(reply);
    if (m_suspended) {
        m_suspended = false;
        m_server->resume(m_connection);
    }
}

// Works only while the exchange is Waiting and not yet suspended, which is only during the handle
// call. After that the connection rests, and a stream opened then would not be sent.
std::shared_ptr<HttpStream> HttpExchange::openStream(const QByteArray& mime, HeaderList headers)
{
    if (m_state != State::Waiting || m_suspended || m_reply || m_stream)
        return {};
    m_stream = std::make_shared<HttpStream>();
    m_stream->m_server = m_server;
    m_stream->m_connection = m_connection;
    m_streamMime = mime;
    m_streamHeaders = std::move(headers);
    return m_stream;
}

HttpServer::HttpServer(Limits limits, QObject* parent) : QObject(parent), m_limits(limits)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpServer::run);
}

HttpServer::~HttpServer()
{
    if (!m_daemon)
        return;
    // The library must not be stopped with connections at rest: every waiting answer and
    // stream is woken to end, and the library is run until they have.
    m_stopping = true;
    // The notifier and timer go first, so nothing calls run() during shutdown; run() also returns
    // early once m_stopping is set.
    m_notifier.reset();
    m_timer.stop();
    for (const auto& weak : m_waiting) {
        if (auto exchange = weak.lock(); exchange && exchange->m_suspended) {
            exchange->m_suspended = false;
            MHD_resume_connection(exchange->m_connection);
        }
    }
    for (const auto& weak : m_streams) {
        if (auto stream = weak.lock(); stream && stream->m_suspended) {
            stream->m_suspended = false;
            MHD_resume_connection(stream->m_connection);
        }
    }
    // Each round gives the resumed connections a chance to end: read() returns an error, and
    // onRequest refuses while m_stopping is set.
    for (int i = 0; i < 5; ++i)
        MHD_run(m_daemon);
    MHD_stop_daemon(m_daemon);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    // The address is passed as MHD_OPTION_SOCK_ADDR, so the daemon binds only to it; the port is
    // set in the address too.
    sockaddr_storage storage{};
    unsigned int flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR raw = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, raw.c, sizeof raw.c);
        flags |= MHD_USE_IPv6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
    }
    // errno is cleared so that a stale value is not reported. EINVAL stands in when the library
    // sets no error.
    errno = 0;
    m_daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, &HttpServerCallbacks::request, this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&storage), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned int>(m_limits.maxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<unsigned int>(m_limits.maxConnectionsPerAddress), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned int>(m_limits.idleTimeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_COMPLETED,
        &HttpServerCallbacks::completed, this, MHD_OPTION_END);
    if (!m_daemon) {
        *error = QString::fromLocal8Bit(std::strerror(errno ? errno : EINVAL));
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    // The bound port is read back, so a request for port 0 reports the port actually chosen.
    m_port = info ? info->port : port;
    const MHD_DaemonInfo* poll = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    // The library's epoll descriptor becomes readable when any of its sockets has work, and that
    // wakes run().
    m_notifier = std::make_unique<QSocketNotifier>(poll->epoll_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &HttpServer::run);
    schedule();
    return true;
}

void HttpServer::run()
{
    // m_running keeps a call made from inside one of the library's callbacks from entering MHD_run
    // a second time.
    if (!m_daemon || m_running || m_stopping)
        return;
    m_running = true;
    MHD_run(m_daemon);
    m_running = false;
    // Exchanges and streams freed since the last run are dropped from the lists the destructor
    // walks.
    std::erase_if(m_waiting, [](const auto& weak) { return weak.expired(); });
    std::erase_if(m_streams, [](const auto& weak) { return weak.expired(); });
    schedule();
}

void HttpServer::schedule()
{
    // The time until the library next needs to run is capped at 60000 ms so it fits the int the
    // timer takes. MHD_NO means no deadline, so the timer stops.
    MHD_UNSIGNED_LONG_LONG ms = 0;
    if (MHD_get_timeout(m_daemon, &ms) == MHD_YES)
        m_timer.start(static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(ms, 60000)));
    else
        m_timer.stop();
}

void HttpServer::resume(MHD_Connection* connection)
{
    if (!connection)
        return;
    MHD_resume_connection(connection);
    // A resumed connection is only served inside MHD_run, so a zero timer runs the library on the
    // next turn of the event loop.
    if (!m_stopping)
        m_timer.start(0);
}

int HttpServer::answer(MHD_Connection* connection, const HttpReply& reply)
{
    // MUST_COPY makes the library copy the body, so reply can go away at once. Destroying the
    // response only drops this side's reference after it is queued.
    MHD_Response* response =
        MHD_create_response_from_buffer(static_cast<size_t>(reply.body.size()),
                                        const_cast<char*>(reply.body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", reply.mime.constData());
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned int>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

int HttpServer::answerStream(HttpExchange& exchange)
{
    // A heap shared_ptr keeps the stream alive for as long as the library holds the response;
    // streamGone deletes it. Data is pulled in blocks of up to 16 KiB.
    auto* holder = new std::shared_ptr<HttpStream>(exchange.m_stream);
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 16 * 1024, &HttpServerCallbacks::read, holder, &HttpServerCallbacks::streamGone);
    if (!response) {
        delete holder;
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", exchange.m_streamMime.constData());
    for (const auto& [name, value] : exchange.m_streamHeaders)
        MHD_add_response_header(response, name.constData(), value.constData());
    m_streams.push_back(exchange.m_stream);
    const MHD_Result queued = MHD_queue_response(exchange.m_connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

// The library calls this several times per request: once after the head with a null context, once
// for each piece of the body, and again with uploadSize 0 once the body is complete or after a
// resume.
int HttpServer::onRequest(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                          size_t* uploadSize, void** context)
{
    if (m_stopping)
        return MHD_NO;
    auto* holder = static_cast<std::shared_ptr<HttpExchange>*>(*context);
    if (!holder) {
        auto exchange = std::make_shared<HttpExchange>();
        exchange->m_server = this;
        exchange->m_connection = connection;
        HttpRequest& r = exchange->m_request;
        r.method = method;
        r.target = url;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect, &r.headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collect, &r.query);
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            r.remote = QHostAddress(info->client_addr);
        *context = new std::shared_ptr<HttpExchange>(exchange);
        // From here on the answer is decided before any of the body is read; a refusal
        // also closes the connection, so nothing the client sent after the head is ever
        // taken as a request of its own.
        std::optional<HttpReply> refusal;
        // More headers than maxHeaders gives 431 before screen is asked.
        if (static_cast<int>(r.headers.size()) > m_limits.maxHeaders)
            refusal = HttpReply{431, "application/json", R"({"error":"请求头过多"})", {}};
        else if (screen)
            refusal = screen(r);
        if (refusal) {
            exchange->m_state = HttpExchange::State::Done;
            refusal->headers.emplace_back("Connection", "close");
            return answer(connection, *refusal);
        }
        exchange->m_state = HttpExchange::State::Body;
        return MHD_YES;
    }
    const std::shared_ptr<HttpExchange> exchange = *holder;
    // The limit is checked before each piece is added. With a maxBody of 1000 and 800 bytes held,
    // a 300-byte piece makes 1100 and closes the connection. Setting uploadSize to 0 tells the
    // library the piece was consumed.
    if (*uploadSize > 0) {
        // A body without a length (chunked) is only known to be too large as it comes.
        if (exchange->m_state != HttpExchange::State::Body ||
            exchange->m_request.body.size() + static_cast<qsizetype>(*uploadSize) > m_limits.maxBody)
            return MHD_NO;
        exchange->m_request.body.append(upload, static_cast<qsizetype>(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    // On the first call after the whole body, the exchange moves to Waiting and handle gets it
    // exactly once; calls after a resume skip this step.
    if (exchange->m_state == HttpExchange::State::Body) {
        exchange->m_state = HttpExchange::State::Waiting;
        if (handle)
            handle(exchange);
    }
    if (exchange->m_reply) {
        exchange->m_state = HttpExchange::State::Done;
        return answer(connection, *exchange->m_reply);
    }
    if (exchange->m_stream) {
        exchange->m_state = HttpExchange::State::Done;
        return answerStream(*exchange);
    }
    // An exchange in any other state has no answer to give, so the connection is closed.
    if (exchange->m_state != HttpExchange::State::Waiting)
        return MHD_NO;
    // The handler answers later: the connection rests until then.
    MHD_suspend_connection(connection);
    exchange->m_suspended = true;
    m_waiting.push_back(exchange);
    return MHD_YES;
}

} // namespace mossgrove

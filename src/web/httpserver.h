#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace mossgrove {

class HttpServer;
struct HttpServerCallbacks;

using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

// A request as the console sees it: first its line and headers only, then with its body.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // the request target as the client sent it
    QHostAddress remote;
    HeaderList headers;
    HeaderList query;
    QByteArray body;

    // The first value of a header (names in any letter case), and how often it came.
    QByteArray header(const QByteArray& name) const;
    int count(const QByteArray& name) const;
    QByteArray queryValue(const QByteArray& name) const;
};

struct HttpReply
{
    int status = 200;
    QByteArray mime = "application/json";
    QByteArray body;
    HeaderList headers;
};

// An answer without end (the event stream): what is written is sent as the peer takes it.
class HttpStream
{
public:
    void write(const QByteArray& data);
    // Ends the answer once what is queued has gone.
    void close();
    bool isOpen() const { return !m_gone && !m_closing; }
    qint64 queued() const { return m_queued; }
    // Called once the peer has gone or the stream has ended.
    std::function<void()> onGone;

private:
    friend class HttpServer;
    friend class HttpExchange;
    friend struct HttpServerCallbacks;
    HttpServer* m_server = nullptr;
    MHD_Connection* m_connection = nullptr;
    std::deque<QByteArray> m_chunks;
    qsizetype m_offset = 0; // into the first chunk
    qint64 m_queued = 0;
    bool m_suspended = false;
    bool m_closing = false;
    bool m_gone = false;
};

// One request and its answer. The handler answers at once or keeps the exchange and
// answers later (the connection waits meanwhile, holding nothing but its place).
class HttpExchange
{
public:
    const HttpRequest& request() const { return m_request; }
    void reply(HttpReply reply);
    std::shared_ptr<HttpStream> openStream(const QByteArray& mime, HeaderList headers);

private:
    friend class HttpServer;
    friend struct HttpServerCallbacks;
    enum class State
    {
        Headers,
        Body,
        Waiting,
        Done
    };
    HttpServer* m_server = nullptr;
    MHD_Connection* m_connection = nullptr;
    HttpRequest m_request;
    State m_state = State::Headers;
    std::optional<HttpReply> m_reply;
    std::shared_ptr<HttpStream> m_stream;
    HeaderList m_streamHeaders;
    QByteArray m_streamMime;
    bool m_suspended = false;
};

// The console's HTTP server, run on the Qt event loop of the thread that made it. The
// request line and headers are screened before any body is read; header size and count,
// body size, idle time, and the number of connections in all and per address are capped,
// so a peer that sends too much, too slowly, or not at all costs a bounded amount.
class HttpServer : public QObject
{
public:
    struct Limits
    {
        int idleTimeoutSeconds = 30;
        int maxConnections = 64;
        int maxConnectionsPerAddress = 16;
        int maxHeaders = 64;
        qsizetype maxBody = 64 * 1024;
    };

    explicit HttpServer(Limits limits, QObject* parent = nullptr);
    ~HttpServer() override;

    // Refuses a request from its line and headers alone: a reply here is sent at once and
    // the body is never read.
    std::function<std::optional<HttpReply>(const HttpRequest&)> screen;
    // Answers a request whose body is in.
    std::function<void(const std::shared_ptr<HttpExchange>&)> handle;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_port; }

private:
    friend class HttpExchange;
    friend class HttpStream;
    friend struct HttpServerCallbacks;

    int onRequest(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                  size_t* uploadSize, void** context);
    int answer(MHD_Connection* connection, const HttpReply& reply);
    int answerStream(HttpExchange& exchange);
    void resume(MHD_Connection* connection);
    void run();
    void schedule();

    Limits m_limits;
    MHD_Daemon* m_daemon = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_timer;
    quint16 m_port = 0;
    bool m_stopping = false;
    bool m_running = false;
    std::vector<std::weak_ptr<HttpExchange>> m_waiting; // suspended, to be let go when stopping
    std::vector<std::weak_ptr<HttpStream>> m_streams;
};

} // namespace mossgrove

#pragma once

// An HTTP server on 127.0.0.1 in a thread of the test process, for every test that needs
// a web site: fixed fixtures (any bytes, any headers, any status), handlers, and
// built-in endpoints for echoing, redirects, slow and stalled answers.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <functional>
#include <memory>

namespace mossgrove::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as they came on the wire
    QByteArray path;   // decoded path
    QByteArray body;
    HeaderList headers;
    int clientPort = 0; // the client's end of the connection that carried it

    // First header of that name (case ignored); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct HttpResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/html";
    HeaderList headers;

    HttpResponse& addHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.append(qMakePair(name, value));
        return *this;
    }
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Built-in endpoints:
//   /echo                every request header as "Name: value" lines, then the body
//   /status/<code>       that status with the body "status <code>" (?empty=1: no body)
//   /redirect/<n>        302 to /redirect/<n-1>; /redirect/0 answers "final"
//   /slow?chunks=N&ms=M  N chunks of "x" M milliseconds apart
//   /stall               headers and a first chunk, then silence until released
//   /stall-headers       silence before any header until released
// Any path can also be held open (hold). Waits are bounded: nothing blocks longer than 30 seconds.
class LoopbackServer
{
public:
    enum class Scheme
    {
        Http,
        Https
    };

    enum class Connections
    {
        OneRequest, // every answer closes its connection
        KeepAlive   // a connection carries requests until the client closes it
    };

    // Https serves with a self-signed certificate made for the occasion (openssl).
    explicit LoopbackServer(Scheme scheme = Scheme::Http, Connections connections = Connections::OneRequest);
    // Https with the given certificate and key (PEM files).
    LoopbackServer(const QString& certificateFile, const QString& keyFile,
                   Connections connections = Connections::OneRequest);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The server accepts connections.
    bool ready() const;
    int port() const;
    // "http://127.0.0.1:<port>" + path (https:// for a TLS server)
    QByteArray url(const QByteArray& path) const;

    // Answers requests to exactly this path (any method) with this response.
    void fixture(const QByteArray& path, const HttpResponse& response);
    void fixture(const QByteArray& path, const QByteArray& body, const QByteArray& contentType = "text/html");
    // Answers requests to exactly this path with the handler's response (called on a
    // server thread).
    void route(const QByteArray& path, HttpHandler handler);

    // The requests received so far, oldest first.
    QList<HttpRequest> requests() const;
    HttpRequest lastRequest() const;
    int requestCount() const;
    void clearRequests();
    // How many connections carried the requests received so far.
    int connectionCount() const;

    // Ends every stalled answer, and makes later ones answer at once.
    void releaseStalled();

    // Holds requests to exactly this path open until releaseHeld(): with sendFirst 0 no
    // answer at all, otherwise the headers and the first sendFirst bytes of the answer.
    void hold(const QByteArray& path, qsizetype sendFirst = 0);
    // Requests being held open right now.
    int heldCount() const;
    // Lets every held request finish its answer and holds no path any more.
    void releaseHeld();

private:
    void start(const QByteArray& certificateFile, const QByteArray& keyFile);
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Compressed forms of a body for content-encoding fixtures.
QByteArray GzipBytes(const QByteArray& data);
QByteArray ZlibBytes(const QByteArray& data);
QByteArray RawDeflateBytes(const QByteArray& data);

} // namespace mossgrove::test

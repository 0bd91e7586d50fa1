#include "support/rawserver.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace mossgrove::test {

namespace {

// Bound on one silent stretch of a held connection: each chunk the client sends starts a new wait
// of up to this long.
constexpr int kMaxHoldMs = 30000;

// Owns one descriptor and closes it when destroyed or replaced; -1 means none, so a failed
// socket() or accept() result can be stored and checked through get().
class Socket
{
public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return m_fd; }
    // Closes the current descriptor before taking the new one.
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Waits up to ms for fd to become readable; false on time-out or when stop is set.
bool waitReadable(int fd, int ms, const std::atomic<bool>& stop)
{
    // Polls in 50 ms slices instead of once for the whole span, so a set stop flag is noticed
    // within one slice; ms=5000 means at most 100 slices. A hang-up or error also makes poll
    // return above zero, so the caller's recv sees it.
    for (int waited = 0; waited < ms && !stop; waited += 50) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0)
            return true;
    }
    return false;
}

} // namespace

// answer and ending are set before the thread starts and are only read after that; stop and
// connections are atomic because the owner and the thread both touch them.
struct RawServer::Impl
{
    QByteArray answer;
    Ending ending;
    Socket listener;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::thread thread;

    void serve(int fd)
    {
        // The whole request before the answer comes: unread bytes would turn a close
        // into a reset.
        QByteArray request;
        char buffer[4096];
        // True once the header block and as many body bytes as Content-Length announces have
        // arrived; with no such header the body counts as zero. The search starts at the CRLF in
        // front of the header, so the request line is never matched, and 17 is the length of that
        // CRLF plus "content-length:". Example: head at 40 with length 5 needs 40 + 4 + 5 = 49
        // bytes.
        const auto complete = [&] {
            const qsizetype head = request.indexOf("\r\n\r\n");
            if (head < 0)
                return false;
            const QByteArray lower = request.left(head).toLower();
            const qsizetype at = lower.indexOf("\r\ncontent-length:");
            const qsizetype length =
                at < 0 ? 0
                       : lower.mid(at + 17, lower.indexOf("\r\n", at + 2) - at - 17).trimmed().toLongLong();
            return request.size() >= head + 4 + length;
        };
        // Reads until the request is complete, the client stays quiet for 5 s, or stop is set; a
        // closed or failed recv returns before anything is sent.
        while (!complete() && waitReadable(fd, 5000, stop)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, qsizetype(n));
        }
        ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        // The answer went out with MSG_NOSIGNAL, so a client that already left raises no SIGPIPE
        // in the test process.
        switch (ending) {
        case Ending::Close:
            ::shutdown(fd, SHUT_WR);
            break;
        case Ending::Reset: {
            // Give the bytes time to arrive first, then abort the connection.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // SO_LINGER with a zero timeout makes the close that follows in loop send RST instead
            // of FIN.
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            break;
        }
        case Ending::Hold:
            // Whatever the client sends, stay silent until it goes away or the test ends.
            while (waitReadable(fd, kMaxHoldMs, stop) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            break;
        }
    }

    void loop()
    {
        // Clients are served one at a time: while one is being served, later connections wait in
        // the listen backlog of 8.
        while (!stop) {
            if (!waitReadable(listener.get(), 200, stop))
                continue;
            Socket client(::accept(listener.get(), nullptr, nullptr));
            if (client.get() < 0)
                continue;
            // Counted on accept, before any request is read, so a client that connects and sends
            // nothing still counts.
            ++connections;
            serve(client.get());
        }
    }
};

// On a socket, bind, listen or getsockname failure the constructor returns with port 0 and no
// thread; ready() then reports false, and the destructor skips the join because the thread is not
// joinable.
RawServer::RawServer(QByteArray answer, Ending ending) : m(std::make_unique<Impl>())
{
    m->answer = std::move(answer);
    m->ending = ending;
    Socket& listener = m->listener;
    listener.reset(::socket(AF_INET, SOCK_STREAM, 0));
    if (listener.get() < 0)
        return;
    // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname
    // writes it back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 8) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m->port = ntohs(address.sin_port);
    // The thread starts last, after answer, ending and the listener are in place.
    m->thread = std::thread([this] { m->loop(); });
}

RawServer::~RawServer()
{
    // Set before the join, so the thread's waits end within one slice, a held or slow client
    // included.
    m->stop = true;
    if (m->thread.joinable())
        m->thread.join();
}

bool RawServer::ready() const
{
    return m->port > 0;
}

QByteArray RawServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m->port) + path;
}

int RawServer::connectionCount() const
{
    return m->connections;
}

} // namespace mossgrove::test

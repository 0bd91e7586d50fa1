/*
 * Blocking POSIX socket helpers for tests. A RawConnection owns one socket and closes it on reopen
 * and on destruction, and every wait in it is bounded by poll(). RunAside() runs such a blocking
 * client on its own thread while the calling thread keeps the Qt event loop turning. StatusOf()
 * reads the status code from a raw answer, and the memory helpers read fields of
 * /proc/self/status.
 */
#include "rawhttp.h"

#include <QCoreApplication>
#include <QFile>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace mossgrove::test {

RawConnection::~RawConnection()
{
    close();
}

void RawConnection::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RawConnection::open(quint16 port, const char* from)
{
    // Opening again first closes the socket held before.
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding to the chosen loopback source address; the port stays 0, so the kernel picks it.
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close();
        return false;
    }
    return true;
}

bool RawConnection::send(const QByteArray& data)
{
    qsizetype done = 0;
    while (m_fd >= 0 && done < data.size()) {
        pollfd p{m_fd, POLLOUT, 0};
        // Waits at most 5 s for room to write each chunk.
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n =
            ::send(m_fd, data.constData() + done, static_cast<size_t>(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return m_fd >= 0;
}

QByteArray RawConnection::read(int waitMs)
{
    QByteArray got;
    char buffer[16384];
    while (m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        // waitMs bounds each gap between chunks, not the total, so a steady stream keeps the read
        // going.
        if (::poll(&p, 1, waitMs) <= 0)
            break;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

QByteArray RawConnection::readAnswer(int waitMs)
{
    QByteArray got;
    char buffer[16384];
    while (m_fd >= 0) {
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end >= 0) {
            qsizetype length = 0;
            for (const QByteArray& line : got.left(end).split('\n')) {
                // The header name is matched in any case; 15 is the length of "content-length:".
                // Without the header, length stays 0 and the head alone counts as a whole answer.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // For example, with the blank line at offset 40 and Content-Length 10, the answer is
            // whole at 54 bytes.
            if (got.size() >= end + 4 + length)
                break;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            break;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

bool RawConnection::closedByPeer(int waitMs)
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    // Nothing within waitMs means the connection is still open.
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char byte;
    // A peek leaves any data unread; 0 is end of stream and a negative value is a reset or error.
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK);
    return n <= 0;
}

void RunAside(const std::function<void()>& work)
{
    // work and done are captured by reference; this is sound because the thread is joined before
    // return.
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread.join();
    // One more pass for events posted just as the work finished.
    QCoreApplication::processEvents();
}

int StatusOf(const QByteArray& bytes)
{
    if (!bytes.startsWith("HTTP/1."))
        return 0;
    // For "HTTP/1.1 404 ..." the bytes at offsets 9 to 11 are "404".
    return bytes.mid(9, 3).toInt();
}

static long statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(static_cast<qsizetype>(qstrlen(name))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long ResidentKb()
{
    return statusField("VmRSS:");
}

long PeakResidentKb()
{
    return statusField("VmHWM:");
}

void ResetPeakMemory()
{
    // Writing "5" to clear_refs resets the process's peak resident size (VmHWM).
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace mossgrove::test

#pragma once

#include <QByteArray>
#include <functional>

namespace mossgrove::test {

// A plain TCP connection to the console, from a chosen loopback address, for what a
// browser would never send: oversized or contradictory requests, idle sockets, bodies
// that never end. Blocking, with a time limit on every wait; meant for a thread of its
// own while the test's main thread runs the console (see RunAside).
class RawConnection
{
public:
    RawConnection() = default;
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool open(quint16 port, const char* from = "127.0.0.1");
    // False once the peer has closed or reset the connection.
    bool send(const QByteArray& data);
    // Reads what arrives until the peer closes or nothing comes for waitMs.
    QByteArray read(int waitMs);
    // Reads until one whole answer (head and Content-Length body) is in, or waitMs passes.
    QByteArray readAnswer(int waitMs);
    // Whether the peer has closed the connection (a read returns end of stream at once).
    bool closedByPeer(int waitMs);
    void close();

private:
    int m_fd = -1;
};

// Runs work on another thread while this thread keeps the event loop (and so the
// console) turning; returns when work has returned.
void RunAside(const std::function<void()>& work);

// The status code of the first answer in bytes, 0 when there is none.
int StatusOf(const QByteArray& bytes);

// Resident memory of this process in kilobytes, and its peak since ResetPeakMemory().
long ResidentKb();
long PeakResidentKb();
void ResetPeakMemory();

} // namespace mossgrove::test

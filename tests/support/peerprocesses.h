#pragma once

// Real protocol peers for network tests: a SOCKS5 proxy (microsocks), an HTTP proxy
// (tinyproxy) and an FTP server (pyftpdlib), each started on a free port of 127.0.0.1
// and stopped when the object goes away. ready() tells whether the peer accepts
// connections; a test should skip when the program is not installed.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace mossgrove::test {

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();
// Waits (bounded) until 127.0.0.1:port accepts a connection.
bool WaitForPort(int port, int timeoutMs);

class PeerProcess
{
public:
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    // Why the peer is not ready, for a skip message.
    QString problem() const { return m_problem; }

protected:
    PeerProcess() = default;
    void start(const QString& program, const QStringList& arguments, int port);

    int m_port = 0;

private:
    std::unique_ptr<QProcess> m_process;
    bool m_ready = false;
    QString m_problem;
};

// microsocks with a user name and password.
class SocksProxy : public PeerProcess
{
public:
    SocksProxy(const QByteArray& user, const QByteArray& password);
};

// tinyproxy requiring Basic proxy authentication (no authentication when user is empty).
class HttpProxy : public PeerProcess
{
public:
    HttpProxy(const QByteArray& user, const QByteArray& password);

private:
    QTemporaryDir m_dir;
};

// pyftpdlib serving a folder to one user.
class FtpServer : public PeerProcess
{
public:
    FtpServer(const QString& folder, const QByteArray& user, const QByteArray& password);
};

} // namespace mossgrove::test

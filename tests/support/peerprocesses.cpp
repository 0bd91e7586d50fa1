/*
 * Starts external protocol peers as child processes on a loopback port and waits until they accept
 * connections. Each subclass constructor picks a port with FreeLoopbackPort and builds a command
 * line (for tinyproxy, also a config file). It then hands these to PeerProcess::start, which
 * launches the program and polls the port with WaitForPort. A failure leaves ready() false with a
 * reason in problem(). The destructor terminates the child and kills it if it lingers.
 */
#include "support/peerprocesses.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mossgrove::test {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

} // namespace

int FreeLoopbackPort()
{
    // Binding port 0 lets the kernel pick a free port. The socket is closed again before
    // returning, so the port is only likely to be free when the peer binds it. Any failure returns
    // 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr = loopback(0);
    int port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool WaitForPort(int port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Each attempt uses a fresh socket; a refused connection is retried every 50 ms until
    // timeoutMs has passed.
    while (clock.elapsed() < timeoutMs) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in addr = loopback(port);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (connected)
            return true;
        QThread::msleep(50);
    }
    return false;
}

PeerProcess::~PeerProcess()
{
    if (!m_process)
        return;
    // terminate lets the peer exit cleanly; kill follows after 3 seconds without exit.
    m_process->terminate();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

void PeerProcess::start(const QString& program, const QStringList& arguments, int port)
{
    m_port = port;
    // FreeLoopbackPort reports failure as 0, which is caught here before any process starts.
    if (port <= 0) {
        m_problem = QStringLiteral("no free port");
        return;
    }
    m_process = std::make_unique<QProcess>();
    // The peer's stderr goes to the test's own stderr so its errors show in the log; stdout is
    // discarded.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(5000)) {
        m_problem = program + QStringLiteral(" did not start");
        return;
    }
    // A started process may not be listening yet, so readiness waits for the port to accept, for
    // up to 10 seconds.
    m_ready = WaitForPort(port, 10000);
    if (!m_ready)
        m_problem = program + QStringLiteral(" does not accept connections");
}

SocksProxy::SocksProxy(const QByteArray& user, const QByteArray& password)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("microsocks"));
    const int port = FreeLoopbackPort();
    QStringList args{QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(port)};
    // Credentials are passed only with a non-empty user.
    if (!user.isEmpty())
        args << QStringLiteral("-u") << QString::fromUtf8(user) << QStringLiteral("-P")
             << QString::fromUtf8(password);
    // When findExecutable finds nothing on PATH, the bare name is still tried, and a missing
    // program then shows up as "did not start".
    start(exe.isEmpty() ? QStringLiteral("microsocks") : exe, args, port);
}

HttpProxy::HttpProxy(const QByteArray& user, const QByteArray& password)
{
    const int port = FreeLoopbackPort();
    QByteArray config = "Port " + QByteArray::number(port) +
                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                        "LogLevel Error\nDisableViaHeader Yes\n";
    if (!user.isEmpty())
        config += "BasicAuth " + user + " " + password + "\n";
    const QString path = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(path);
    // If the folder or the config cannot be written, start is never called, so ready() stays false
    // and problem() stays empty.
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return;
    file.close();
    // -d keeps tinyproxy in the foreground, so it stays the child that the destructor terminates.
    start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), path}, port);
}

FtpServer::FtpServer(const QString& folder, const QByteArray& user, const QByteArray& password)
{
    // The system interpreter carries the Debian package of the FTP library.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    const int port = FreeLoopbackPort();
    QStringList args{
        QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
        QStringLiteral("-p"), QString::number(port),       QStringLiteral("-d"), folder};
    // Credentials are passed only with a non-empty user.
    if (!user.isEmpty())
        args << QStringLiteral("-u") << QString::fromUtf8(user) << QStringLiteral("-P")
             << QString::fromUtf8(password);
    start(python, args, port);
}

} // namespace mossgrove::test

/*
 * Starts a pyftpdlib FTP server as a peer process on a free loopback port, serving one folder to
 * one user. WritableFtpServer uses the module's command line, while TlsFtpServer runs an inline
 * script that demands TLS on control and data connections. Both pass the command and port to
 * PeerProcess::start, and the tests check ready() before using the server.
 */
#pragma once

#include "support/peerprocesses.h"

#include <QFile>
#include <QProcess>

namespace mossgrove::test {

// The FTP peer with write access for its user, as an upload target.
class WritableFtpServer : public PeerProcess
{
public:
    WritableFtpServer(const QString& folder, const QByteArray& user, const QByteArray& password)
    {
        // The system interpreter is used when it exists; otherwise python3 is looked up on the
        // search path.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        const int port = FreeLoopbackPort();
        // -w grants write access, -d sets the served folder, and -u and -P set the single login.
        start(python,
              {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
               QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port), QStringLiteral("-w"),
               QStringLiteral("-d"), folder, QStringLiteral("-u"), QString::fromUtf8(user),
               QStringLiteral("-P"), QString::fromUtf8(password)},
              port);
    }
};

} // namespace mossgrove::test

namespace mossgrove::test {

// The FTP peer over TLS: AUTH TLS required before the login and on every data connection,
// with the given certificate and key.
class TlsFtpServer : public PeerProcess
{
public:
    TlsFtpServer(const QString& folder, const QByteArray& user, const QByteArray& password,
                 const QString& certificate, const QString& key)
    {
        // The script reads its settings only from its arguments, so nothing in it depends on the
        // test's folder or credentials.
        static const char* script = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer
port, folder, user, password, cert, key = sys.argv[1:7]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, folder, perm="elradfmwMT")
TLS_FTPHandler.authorizer = authorizer
TLS_FTPHandler.certfile = cert
TLS_FTPHandler.keyfile = key
TLS_FTPHandler.tls_control_required = True
TLS_FTPHandler.tls_data_required = True
FTPServer(("127.0.0.1", int(port)), TLS_FTPHandler).serve_forever()
)";
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        const int port = FreeLoopbackPort();
        // Arguments after the -c script become sys.argv[1:7] in the order the script unpacks them,
        // so port, folder, user, password, certificate and key must stay in this order.
        start(python,
              {QStringLiteral("-c"), QString::fromLatin1(script), QString::number(port), folder,
               QString::fromUtf8(user), QString::fromUtf8(password), certificate, key},
              port);
    }
};

} // namespace mossgrove::test

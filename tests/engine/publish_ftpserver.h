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
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        const int port = FreeLoopbackPort();
        start(python,
              {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
               QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port), QStringLiteral("-w"),
               QStringLiteral("-d"), folder, QStringLiteral("-u"), QString::fromUtf8(user),
               QStringLiteral("-P"), QString::fromUtf8(password)},
              port);
    }
};

} // namespace mossgrove::test

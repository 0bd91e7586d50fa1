#pragma once

// A TCP server on 127.0.0.1 that answers every connection with the same scripted bytes
// and then ends it the way a broken server or network does: for answers an HTTP library
// would never send (short bodies, broken chunking, connection resets).

#include <QByteArray>
#include <memory>

namespace mossgrove::test {

class RawServer
{
public:
    enum class Ending
    {
        Close, // an orderly close after the bytes
        Reset, // a connection reset (RST) after the bytes
        Hold   // the connection stays open and silent until released (30 s at most)
    };

    RawServer(QByteArray answer, Ending ending);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    bool ready() const;
    // "http://127.0.0.1:<port>" + path
    QByteArray url(const QByteArray& path) const;
    // Connections accepted so far.
    int connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace mossgrove::test

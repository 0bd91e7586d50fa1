// The console against requests no browser sends: bodies it must not read, headers and
// connections beyond its limits, requests that mean one thing here and another to a
// proxy in front of it.

#include "consolefixture.h"
#include "rawhttp.h"

#include <QThread>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

QByteArray hostOf(const WebConsole& console)
{
    return "127.0.0.1:" + QByteArray::number(console.url().port());
}

} // namespace

// Each head announces a body that is never sent, so the console must answer from the headers
// alone. A foreign host gets 403 even with a 200 MB length, a 100 MB length gets 413, and a small
// body without a session gets 401.
TEST_F(WebConsoleTest, BodiesAreRefusedFromTheHeadersBeforeAnyIsRead)
{
    startConsole();
    const quint16 port = console->url().port();
    const QByteArray host = hostOf(*console);
    struct Case
    {
        const char* what;
        QByteArray head;
        int status;
    };
    const Case cases[] = {
        {"foreign host",
         "POST /api/pausetimer HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 209715200\r\n\r\n", 403},
        {"too large",
         "POST /api/pausetimer HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 104857600\r\n\r\n", 413},
        {"no session", "POST /api/pausetimer HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 100\r\n\r\n",
         401},
    };
    for (const Case& c : cases) {
        QByteArray answer;
        RunAside([&] {
            RawConnection raw;
            if (raw.open(port) && raw.send(c.head))
                answer = raw.readAnswer(3000);
        });
        // The answer came while the body was still unsent.
        EXPECT_EQ(StatusOf(answer), c.status) << c.what << "\n" << answer.left(300).toStdString();
    }

    // And sending the body anyway costs the console nothing.
    ResetPeakMemory();
    const long before = ResidentKb();
    QByteArray answer;
    qint64 sent = 0;
    RunAside([&] {
        RawConnection raw;
        if (!raw.open(port) || !raw.send(cases[0].head))
            return;
        const QByteArray block(1 << 20, 'x');
        // The loop stops as soon as send fails, so sent records how much went out before the
        // console closed the connection.
        for (int i = 0; i < 100 && raw.send(block); ++i)
            sent += block.size();
        answer = raw.readAnswer(3000);
    });
    const long grew = PeakResidentKb() - before;
    EXPECT_LT(grew, 5 * 1024) << "resident memory grew by " << grew << " kB after " << sent << " bytes";
    EXPECT_EQ(StatusOf(answer), 403) << answer.left(300).toStdString();
    std::cout << "[ figures  ] 100 MB body: " << sent
              << " bytes sent before the console closed, peak resident memory +" << grew << " kB\n";

    // A chunked body has no length to judge by: it is cut off once past the limit.
    ASSERT_TRUE(client->openSession());
    ResetPeakMemory();
    const long beforeChunked = ResidentKb();
    QByteArray chunkedAnswer;
    RunAside([&] {
        RawConnection raw;
        if (!raw.open(port) || !raw.send("POST /api/pausetimer HTTP/1.1\r\nHost: " + host +
                                         "\r\nX-Mossgrove-Session: " + client->session +
                                         "\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return;
        // Each chunk holds 0x100000 = 1,048,576 spaces after its hex size line, so 100 of them
        // come to about 100 MiB.
        const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, ' ') + "\r\n";
        for (int i = 0; i < 100 && raw.send(chunk); ++i) {
        }
        chunkedAnswer = raw.read(1000);
    });
    EXPECT_LT(PeakResidentKb() - beforeChunked, 5 * 1024);
    // Any status but 200 passes, but the pause must not have taken effect.
    EXPECT_NE(StatusOf(chunkedAnswer), 200);
    EXPECT_FALSE(view.timerPaused());
}

TEST_F(WebConsoleTest, HeaderSizeAndCountAreCapped)
{
    startConsole();
    const quint16 port = console->url().port();
    const QByteArray host = hostOf(*console);
    QByteArray many;
    for (int i = 0; i < 500; ++i)
        many += "X-H" + QByteArray::number(i) + ": v\r\n";
    struct Case
    {
        const char* what;
        QByteArray extra;
    };
    const Case cases[] = {
        {"one header of 100 kB", "X-Big: " + QByteArray(100 * 1024, 'a') + "\r\n"},
        {"500 headers", many},
    };
    for (const Case& c : cases) {
        QByteArray answer;
        bool closed = false;
        RunAside([&] {
            RawConnection raw;
            if (!raw.open(port))
                return;
            raw.send("GET /app.css HTTP/1.1\r\nHost: " + host + "\r\n" + c.extra + "\r\n");
            answer = raw.readAnswer(3000);
            closed = raw.closedByPeer(3000);
        });
        EXPECT_EQ(StatusOf(answer), 431) << c.what << "\n" << answer.left(200).toStdString();
        EXPECT_TRUE(closed) << c.what;
    }
}

TEST_F(WebConsoleTest, IdleAndSurplusConnectionsAreClosed)
{
    WebConsoleConfig config;
    config.idleTimeoutSeconds = 2;
    config.maxConnections = 6;
    config.maxConnectionsPerAddress = 4;
    startConsole(config);
    const quint16 port = console->url().port();
    const QByteArray host = hostOf(*console);
    std::vector<std::unique_ptr<RawConnection>> idle;
    std::vector<int> closedAtOnce, closedLater;
    QByteArray served, servedAfter;
    RunAside([&] {
        // Six from one address (two beyond its share), then two from another (beyond the
        // total); nothing is ever sent on them.
        for (const char* from : {"127.0.0.7", "127.0.0.7", "127.0.0.7", "127.0.0.7", "127.0.0.7", "127.0.0.7",
                                 "127.0.0.8", "127.0.0.8"}) {
            idle.push_back(std::make_unique<RawConnection>());
            idle.back()->open(port, from);
            // The short pause keeps the connections arriving in order, so the expected vector can
            // name which ones are cut.
            QThread::msleep(20);
        }
        QThread::msleep(500);
        for (auto& c : idle)
            closedAtOnce.push_back(c->closedByPeer(0) ? 1 : 0);
        QThread::msleep(3500);
        for (auto& c : idle)
            closedLater.push_back(c->closedByPeer(1000) ? 1 : 0);
        RawConnection fresh;
        if (fresh.open(port, "127.0.0.9") &&
            fresh.send("GET /app.css HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n"))
            servedAfter = fresh.readAnswer(3000);
    });
    EXPECT_EQ(closedAtOnce, (std::vector<int>{0, 0, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(closedLater, std::vector<int>(8, 1));
    EXPECT_EQ(StatusOf(servedAfter), 200);
}

TEST_F(WebConsoleTest, EachRequestGetsOneAnswerThatMeansTheSameToAProxy)
{
    startConsole();
    const quint16 port = console->url().port();
    const QByteArray host = hostOf(*console);
    ASSERT_TRUE(client->openSession());
    const QByteArray ticket =
        client->get(QStringLiteral("/api/ticket")).json.value(QStringLiteral("ticket")).toString().toLatin1();
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    struct Case
    {
        const char* what;
        QByteArray request;
        int status;
    };
    // Content-Length together with chunked gets 400, and the GET hidden after it goes unanswered.
    // Connection: close ends the exchange after the first of two pipelined GETs. An absolute
    // target must name the console's own host. Web socket upgrades get 400, or 403 from a foreign
    // origin.
    const Case cases[] = {
        {"both lengths",
         "POST /api/login HTTP/1.1\r\nHost: " + host +
             "\r\nContent-Type: application/json\r\nContent-Length: 5\r\n"
             "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /app.css HTTP/1.1\r\nHost: " +
             host + "\r\n\r\n",
         400},
        {"connection close",
         "GET /app.css HTTP/1.1\r\nHost: " + host +
             "\r\nConnection: close\r\n\r\nGET /app.css HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
         200},
        {"absolute target, foreign host",
         "GET http://evil.example/api/session HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
         400},
        {"absolute target, own host",
         "GET http://" + host + "/app.css HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 200},
        {"web socket", "GET /api/events HTTP/1.1\r\nHost: " + host + "\r\n" + upgrade + "\r\n", 400},
        {"web socket with a ticket",
         "GET /api/events?ticket=" + ticket + " HTTP/1.1\r\nHost: " + host + "\r\n" + upgrade + "\r\n", 400},
        {"web socket from elsewhere",
         "GET /api/events HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://evil.example\r\n" + upgrade +
             "\r\n",
         403},
    };
    for (const Case& c : cases) {
        QByteArray got;
        RunAside([&] {
            RawConnection raw;
            if (raw.open(port) && raw.send(c.request))
                got = raw.read(1500);
        });
        EXPECT_EQ(StatusOf(got), c.status) << c.what << "\n" << got.left(400).toStdString();
        EXPECT_EQ(got.count("HTTP/1.1 "), 1) << c.what << "\n" << got.left(400).toStdString();
        EXPECT_FALSE(got.contains("Access-Control-Allow-Origin")) << c.what;
    }
}

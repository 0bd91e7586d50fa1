// Sessions against other clients of the same machine: cookies set or stolen by another
// port, wrong passwords from other addresses, and strangers opening sessions.

#include "consolefixture.h"
#include "rawhttp.h"
#include "storage/lockpassword.h"

#include <QJsonDocument>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

const QString kPassword = QStringLiteral("s3cret");

QByteArray loginRequest(const QByteArray& host, const QString& password)
{
    const QByteArray body = R"({"password":")" + password.toUtf8() + R"("})";
    return "POST /api/login HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TEST_F(WebConsoleTest, CookiesNeitherAuthoriseNorLockOut)
{
    WebConsoleConfig config;
    config.passwordHash = HashLockPassword(kPassword);
    startConsole(config);

    // A page on another port of this host sets cookies the browser then sends here
    // first; the login and the session work regardless.
    client->cookie = "mgsession=tossed; mgsession=also-tossed";
    Answer login;
    ASSERT_TRUE(client->login(kPassword, &login)) << login.status;
    EXPECT_TRUE(login.setCookie.isEmpty()) << login.setCookie.toStdString();
    EXPECT_EQ(client->get(QStringLiteral("/api/state")).status, 200);
    EXPECT_EQ(client->post(QStringLiteral("/api/pausetimer"), {{QStringLiteral("on"), true}}).status, 200);
    EXPECT_TRUE(
        client->readEvents([](const QByteArray& name, const QByteArray&) { return name == "state"; }));

    // Whatever another client learns that a browser would send on its own gets it nothing:
    // the secret itself as a cookie is not a session.
    WebClient other(console->url());
    other.cookie = "mgsession=" + client->session;
    EXPECT_EQ(other.get(QStringLiteral("/api/session")).status, 401);
    EXPECT_EQ(other.get(QStringLiteral("/api/state")).status, 401);
    EXPECT_EQ(other.get(QStringLiteral("/api/ticket")).status, 401);
    EXPECT_EQ(other.post(QStringLiteral("/api/pausetimer"), {{QStringLiteral("on"), false}}).status, 401);
    EXPECT_TRUE(view.timerPaused());
}

TEST_F(WebConsoleTest, OthersWrongPasswordsDoNotRefuseAGoodAddress)
{
    WebConsoleConfig config;
    config.passwordHash = HashLockPassword(kPassword);
    startConsole(config);
    const quint16 port = console->url().port();
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    std::vector<int> wrong, right;
    RunAside([&] {
        std::vector<std::unique_ptr<RawConnection>> guesses;
        for (int i = 100; i < 130; ++i) {
            guesses.push_back(std::make_unique<RawConnection>());
            const QByteArray from = "127.0.0." + QByteArray::number(i);
            if (guesses.back()->open(port, from.constData()))
                guesses.back()->send(loginRequest(host, QStringLiteral("guess")));
        }
        // Every password is checked in turn on the console's thread, so the first right one
        // may wait behind the wrong ones' checks; it must not be refused for them.
        for (int i = 0; i < 10; ++i) {
            RawConnection raw;
            if (raw.open(port, "127.0.0.1") && raw.send(loginRequest(host, kPassword)))
                right.push_back(StatusOf(raw.readAnswer(30000)));
        }
        for (auto& guess : guesses)
            wrong.push_back(StatusOf(guess->readAnswer(30000)));
    });
    EXPECT_EQ(right, std::vector<int>(10, 200));
    EXPECT_EQ(wrong, std::vector<int>(30, 403));
}

TEST_F(WebConsoleTest, StrangersCannotEvictASessionInUse)
{
    startConsole();
    ASSERT_TRUE(client->openSession());
    ASSERT_EQ(client->get(QStringLiteral("/api/state")).status, 200);
    const quint16 port = console->url().port();
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray open = "GET /api/session HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    std::map<int, int> usedHere, unusedElsewhere; // status -> count
    RunAside([&] {
        for (int i = 0; i < 100; ++i) {
            // From the user's own address, sessions that are used at once ...
            RawConnection raw;
            if (!raw.open(port, "127.0.0.1") || !raw.send(open))
                continue;
            const QByteArray answer = raw.readAnswer(5000);
            const int status = StatusOf(answer);
            ++usedHere[status];
            if (status == 200) {
                const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
                const QByteArray token = QJsonDocument::fromJson(body)
                                             .object()
                                             .value(QStringLiteral("session"))
                                             .toString()
                                             .toLatin1();
                RawConnection use;
                if (use.open(port, "127.0.0.1"))
                    use.send("GET /api/state HTTP/1.1\r\nHost: " + host +
                             "\r\nX-Mossgrove-Session: " + token + "\r\nConnection: close\r\n\r\n");
                use.readAnswer(5000);
            }
            // ... and from many others, sessions that are never used.
            RawConnection elsewhere;
            const QByteArray from = "127.0.0." + QByteArray::number(10 + i);
            if (elsewhere.open(port, from.constData()) && elsewhere.send(open))
                ++unusedElsewhere[StatusOf(elsewhere.readAnswer(5000))];
        }
    });
    EXPECT_EQ(client->get(QStringLiteral("/api/state")).status, 200);
    EXPECT_TRUE(
        client->readEvents([](const QByteArray& name, const QByteArray&) { return name == "state"; }));
    // An address has a few places; past them a new session waits for an idle one rather
    // than taking a live one's place. Sessions nobody ever used only displace each other.
    EXPECT_EQ(usedHere[200], WebAuth::kMaxSessionsPerAddress - 1);
    EXPECT_EQ(usedHere[503], 100 - (WebAuth::kMaxSessionsPerAddress - 1));
    EXPECT_EQ(unusedElsewhere[200], 100);
}

/*
 * Wraps a QNetworkAccessManager for blocking use from tests. request() resolves each path against
 * the base URL and adds the session, Cookie, Origin and Host headers from the public fields when
 * they are set. finish() waits in a local event loop for at most 15 s and packs the status, body,
 * parsed JSON and Set-Cookie into an Answer. openSession() and login() keep the session secret, so
 * every later request carries it. readEvents() fetches a ticket and then parses the server-sent
 * event stream until the callback says enough.
 */
#include "httpclient.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

namespace mossgrove::test {

QNetworkRequest WebClient::request(const QString& path) const
{
    // A path beginning with "/" replaces the base URL's path.
    QNetworkRequest r(m_base.resolved(QUrl(path)));
    // The cookie is the test's to send, never a jar's.
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Each header is sent only when its field is non-empty.
    if (!session.isEmpty())
        r.setRawHeader("X-Mossgrove-Session", session);
    if (!cookie.isEmpty())
        r.setRawHeader("Cookie", cookie);
    if (!origin.isEmpty())
        r.setRawHeader("Origin", origin);
    if (!host.isEmpty())
        r.setRawHeader("Host", host);
    return r;
}

Answer WebClient::finish(QNetworkReply* reply)
{
    QEventLoop loop;
    // On a timeout the loop quits anyway; the unfinished reply then has no status attribute, so
    // status reads 0.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply may already be finished, and then its finished signal would never reach this loop.
    if (!reply->isFinished())
        loop.exec();
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    // A body that is not a JSON object gives an empty object.
    a.json = QJsonDocument::fromJson(a.body).object();
    a.setCookie = reply->rawHeader("Set-Cookie");
    // Freed on a later turn of the event loop, not here.
    reply->deleteLater();
    return a;
}

Answer WebClient::get(const QString& path)
{
    return finish(m_nam.get(request(path)));
}

Answer WebClient::post(const QString& path, const QJsonObject& body)
{
    QNetworkRequest r = request(path);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return finish(m_nam.post(r, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

bool WebClient::openSession()
{
    const Answer a = get(QStringLiteral("/api/session"));
    if (a.status != 200)
        return false;
    // An answer without a session field keeps the secret held before.
    if (a.json.contains(QStringLiteral("session")))
        session = a.json.value(QStringLiteral("session")).toString().toLatin1();
    return !session.isEmpty();
}

bool WebClient::login(const QString& password, Answer* answer)
{
    const Answer a = post(QStringLiteral("/api/login"), {{QStringLiteral("password"), password}});
    if (answer)
        *answer = a;
    if (a.status != 200)
        return false;
    // Overwritten even when empty, so a login without a secret also clears the old one.
    session = a.json.value(QStringLiteral("session")).toString().toLatin1();
    return !session.isEmpty();
}

bool WebClient::readEvents(const std::function<bool(const QByteArray&, const QByteArray&)>& onEvent,
                           int timeoutMs)
{
    // The ticket is asked for with the current session header; a failed request gives an empty
    // ticket, and the stream is requested anyway.
    const QByteArray ticket =
        get(QStringLiteral("/api/ticket")).json.value(QStringLiteral("ticket")).toString().toLatin1();
    QNetworkReply* reply =
        m_nam.get(request(QStringLiteral("/api/events?ticket=") + QString::fromLatin1(ticket)));
    QByteArray buffer;
    bool done = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        buffer += reply->readAll();
        qsizetype end;
        // Events end at a blank line; data lines are joined without newlines. Once done is set,
        // blocks still in the buffer are not read.
        while (!done && (end = buffer.indexOf("\n\n")) >= 0) {
            const QByteArray block = buffer.left(end);
            buffer.remove(0, end + 2);
            QByteArray name, data;
            for (const QByteArray& line : block.split('\n')) {
                if (line.startsWith("event: "))
                    name = line.mid(7);
                else if (line.startsWith("data: "))
                    data += line.mid(6);
            }
            if (!name.isEmpty() && onEvent(name, data))
                done = true;
        }
        if (done)
            loop.quit();
    });
    // The loop ends when the callback is satisfied, the stream ends, or the time is up.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Abort stops an event stream that is still open.
    reply->abort();
    reply->deleteLater();
    return done;
}

} // namespace mossgrove::test

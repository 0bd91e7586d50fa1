#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>
#include <functional>

namespace mossgrove::test {

struct Answer
{
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QByteArray setCookie;
};

// A browser reduced to what the web console's tests need: one session cookie and the
// CSRF token, both sent only when the test says so.
class WebClient
{
public:
    explicit WebClient(QUrl base) : m_base(std::move(base)) {}

    Answer get(const QString& path);
    Answer post(const QString& path, const QJsonObject& body = {});
    // Opens a session as the page does (GET /api/session) and keeps cookie and token.
    bool openSession();
    bool login(const QString& password, Answer* answer = nullptr);

    QByteArray cookie;
    QByteArray csrf;
    QByteArray host; // sent as the Host header when set

    // Reads the event stream until done() says enough or the time is up; every event is
    // passed on as (name, data).
    bool readEvents(const std::function<bool(const QByteArray&, const QByteArray&)>& onEvent,
                    int timeoutMs = 10000);

private:
    QNetworkRequest request(const QString& path) const;
    Answer finish(class QNetworkReply* reply);

    QUrl m_base;
    QNetworkAccessManager m_nam;
};

} // namespace mossgrove::test

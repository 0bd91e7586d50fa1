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

// A browser reduced to what the web console's tests need: the session's secret in its
// header, and whatever cookies and origin the test makes it send.
class WebClient
{
public:
    explicit WebClient(QUrl base) : m_base(std::move(base)) {}

    Answer get(const QString& path);
    Answer post(const QString& path, const QJsonObject& body = {});
    // Opens a session as the page does (GET /api/session) and keeps its secret.
    bool openSession();
    bool login(const QString& password, Answer* answer = nullptr);

    QByteArray session; // sent in the session header when set
    QByteArray cookie;  // sent as the Cookie header when set
    QByteArray origin;  // sent as the Origin header when set
    QByteArray host;    // sent as the Host header when set

    // Takes a ticket and reads the event stream until done() says enough or the time is
    // up; every event is passed on as (name, data).
    bool readEvents(const std::function<bool(const QByteArray&, const QByteArray&)>& onEvent,
                    int timeoutMs = 10000);

private:
    QNetworkRequest request(const QString& path) const;
    Answer finish(class QNetworkReply* reply);

    QUrl m_base;
    QNetworkAccessManager m_nam;
};

} // namespace mossgrove::test

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

namespace mossgrove::test {

// Headless Chromium driven over its DevTools pipe, for what only a real browser shows:
// how the page lays text out. The event loop keeps turning while it waits, so a console
// in this process answers the browser.
class HeadlessChromium
{
public:
    ~HeadlessChromium();

    // The browser's path, or empty when it is not installed.
    static QString executable();
    bool start(QString* error);
    bool open(const QString& url);
    // Evaluates a script in the page and returns its value (JSON-able).
    QJsonValue evaluate(const QString& script);
    // Repeats the script until it returns something other than null, or the time is up.
    QJsonValue waitFor(const QString& script, int timeoutMs);
    QByteArray screenshotPng();

private:
    QJsonObject call(const QString& method, const QJsonObject& params = {}, bool inPage = true);

    QTemporaryDir m_profile;
    pid_t m_pid = -1;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    int m_nextId = 0;
    QByteArray m_buffer;
    QString m_session;
};

} // namespace mossgrove::test

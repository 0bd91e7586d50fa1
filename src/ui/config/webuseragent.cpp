#include "config/webuseragent.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <unistd.h>

namespace mossgrove {

QString WebEngineUserAgent(int timeoutMs)
{
    // The browser's sandbox refuses to start for root; it is switched off only then, and
    // before the first page creates the browser process.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // An off-the-record profile leaves no cache or cookies behind.
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QEventLoop loop;
    QString agent;
    bool done = false;
    QTimer::singleShot(timeoutMs, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool) {
        page.runJavaScript(QStringLiteral("navigator.userAgent"), [&](const QVariant& value) {
            agent = value.toString();
            done = true;
            loop.quit();
        });
    });
    page.load(QUrl(QStringLiteral("about:blank")));
    if (!done)
        loop.exec();
    return agent;
}

} // namespace mossgrove

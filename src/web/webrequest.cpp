#include "web/webrequest.h"

#include <QHostAddress>
#include <QUrl>

namespace mossgrove {

namespace {

// host[:port] of an origin or a URL, lower case, without the scheme's default port.
QString authorityOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = url.port();
    const bool standard =
        (scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443);
    return port < 0 || standard ? host : host + u':' + QString::number(port);
}

QString hostHeaderAuthority(const QByteArray& host)
{
    QString h = QString::fromLatin1(host).trimmed().toLower();
    if (h.endsWith(QLatin1String(":80")))
        h.chop(3);
    return h;
}

} // namespace

// Without a password the console serves only its own machine, and only under a name of
// that machine: a foreign site whose name was made to point at 127.0.0.1 gets nothing.
bool LoopbackHost(const QByteArray& host)
{
    QString h = QString::fromLatin1(host).trimmed().toLower();
    if (h.startsWith(u'[')) {
        const qsizetype end = h.indexOf(u']');
        if (end < 0)
            return false;
        h = h.mid(1, end - 1);
    } else if (const qsizetype colon = h.lastIndexOf(u':'); colon >= 0) {
        h = h.left(colon);
    }
    if (h == QLatin1String("localhost"))
        return true;
    const QHostAddress address(h);
    return !address.isNull() && address.isLoopback();
}

// A request that changes something must come from the console's own page: a browser
// names the page's origin (or at least sends its address as the referrer), and it must
// be the host the request was sent to (or the one a proxy in front says it was).
bool SameOrigin(const HttpRequest& request)
{
    QByteArray origin = request.header("Origin");
    if (origin.isEmpty())
        origin = request.header("Referer");
    if (origin.isEmpty())
        return true; // not a browser: the session header is what counts
    const QUrl url(QString::fromLatin1(origin), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    const QString from = authorityOf(url);
    for (const QByteArray& host :
         {request.header("Host"), request.header("X-Forwarded-Host").split(',').value(0)}) {
        if (!host.trimmed().isEmpty() && from == hostHeaderAuthority(host))
            return true;
    }
    return false;
}

// The path of the request target; an absolute target ("http://host/path", meant for
// proxies) only when it names the host the Host header names. Empty: refused.
QString TargetPath(const HttpRequest& request)
{
    if (request.target.startsWith('/'))
        return QUrl(QString::fromUtf8(request.target)).path();
    const QUrl url(QString::fromUtf8(request.target), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        authorityOf(url) != hostHeaderAuthority(request.header("Host")))
        return {};
    return url.path().isEmpty() ? QStringLiteral("/") : url.path();
}

} // namespace mossgrove

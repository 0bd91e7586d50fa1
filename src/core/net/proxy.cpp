/*
 * Picks the proxy a request should use, either from the settings row or, when the settings defer
 * to the system, from the http_proxy environment variables. ParseProxyList reduces a proxy string
 * to a host and port, and SystemHttpProxy feeds it the environment. ChooseProxy combines that
 * result with the settings' proxy kind, address and credentials.
 */
#include "net/proxy.h"

#include "rules/codepage.h"

namespace mossgrove {

std::optional<HostPort> ParseProxyList(const QByteArray& list)
{
    QByteArray text = list.trimmed();
    // Spaces become ';' so that space- and semicolon-separated lists are split alike.
    text.replace(' ', ';');
    // For example, 'http=gate:8080;https=gate:8443' keeps 'gate:8080'. A list without 'http=' is
    // used as a whole.
    const qsizetype entry = text.indexOf("http=");
    if (entry >= 0) {
        text = text.mid(entry + 5);
        const qsizetype end = text.indexOf(';');
        if (end >= 0)
            text.truncate(end);
    }
    // The environment's URL form: scheme, credentials and path are not part of the address.
    const qsizetype scheme = text.indexOf("://");
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    const qsizetype at = text.lastIndexOf('@');
    if (at >= 0)
        text = text.mid(at + 1);
    const qsizetype slash = text.indexOf('/');
    if (slash >= 0)
        text.truncate(slash);
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    // A missing, non-numeric, zero or negative port gives no proxy.
    if (!ok || port <= 0)
        return std::nullopt;
    return HostPort{text.left(colon), port};
}

std::optional<HostPort> SystemHttpProxy()
{
    // The lowercase variable is tried first, and the uppercase one only when it is blank.
    QByteArray value = qgetenv("http_proxy");
    if (value.trimmed().isEmpty())
        value = qgetenv("HTTP_PROXY");
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return ParseProxyList(value);
}

ProxyChoice ChooseProxy(const TRDATABASE& base, bool useProxy)
{
    ProxyChoice choice;
    // Without useProxy, the default-constructed choice is returned untouched.
    if (!useProxy)
        return choice;
    const QByteArray user = ToNarrow(base.proxyuser.trimmed());
    switch (base.isproxy) {
    case 1:
        choice.kind = ProxyChoice::Kind::Http;
        break;
    case 2:
    case 3:
        choice.kind = ProxyChoice::Kind::Socks5;
        break;
    // A system proxy brings its host and port from the environment, never from the settings row.
    case 0:
        if (const auto system = SystemHttpProxy()) {
            choice.kind = ProxyChoice::Kind::Http;
            choice.host = system->host;
            choice.port = system->port;
            // The system setting's exceptions, so that local addresses stay local.
            choice.noProxy = qgetenv("no_proxy");
            if (choice.noProxy.isEmpty())
                choice.noProxy = qgetenv("NO_PROXY");
        }
        return choice;
    default:
        return choice;
    }
    choice.host = ToNarrow(base.proxyURL.trimmed());
    choice.port = base.proxyport;
    // The trimmed name decides whether credentials are sent, but the untrimmed name is the one
    // stored.
    if (!user.isEmpty()) {
        choice.user = ToNarrow(base.proxyuser);
        choice.password = ToNarrow(base.proxypwd);
    }
    return choice;
}

} // namespace mossgrove

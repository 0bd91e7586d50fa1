#pragma once

#include "base/records.h"

#include <QByteArray>
#include <optional>

namespace mossgrove {

struct HostPort
{
    QByteArray host;
    int port = 0;
};

// How one request reaches its server.
struct ProxyChoice
{
    enum class Kind
    {
        Direct,
        Http,
        Socks5
    };
    Kind kind = Kind::Direct;
    QByteArray host;
    int port = 0;
    QByteArray user; // empty: no proxy authentication
    QByteArray password;
    QByteArray noProxy; // hosts that bypass a system proxy
};

// The proxy settings of the settings row applied to one request. With useProxy false,
// or when no proxy applies, the request goes direct (no proxy from the environment).
ProxyChoice ChooseProxy(const TRDATABASE& base, bool useProxy);

// The system's proxy for "http": the http_proxy (or HTTP_PROXY) environment variable.
std::optional<HostPort> SystemHttpProxy();

// A proxy list such as "http=h:8080 https=s:443" or "h:8080": the entry for http when
// there is one, else the whole text, split into host and port. Nothing when the port is
// not a positive number. A URL form (http://user:pw@h:8080/) is accepted too.
std::optional<HostPort> ParseProxyList(const QByteArray& list);

} // namespace mossgrove

#include "net/httpclient.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "net/contentcoding.h"
#include "net/netcodecs.h"
#include "net/proxy.h"
#include "net/tlscheck.h"
#include "net/transfer.h"
#include "net/urlops.h"
#include "rules/codepage.h"

#include <algorithm>
#include <cstring>

namespace mossgrove {

namespace {

// A relative referer is taken relative to the URL the caller asked for.
QByteArray resolveReferer(const QByteArray& referer, const QByteArray& callerUrl)
{
    if (referer.isEmpty())
        return {};
    QByteArray r;
    if (referer.startsWith("//"))
        r = ResolveUrl(referer, callerUrl);
    else if (referer.startsWith('/'))
        r = SiteRoot(callerUrl) + referer;
    else if (!HasSchemePrefix(referer))
        r = UrlDirectory(callerUrl) + referer;
    else
        r = referer;
    return TidyUrl(r);
}

bool failingStatus(long status)
{
    // 401 and 407 end a request without an error of the client itself.
    return status >= 400 && status != 401 && status != 407;
}

// The lines of a form body joined by '&'. A body can hold a whole article several
// megabytes long: one pass, with events let through between lines.
QByteArray joinFormLines(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    const char* s = text.constData();
    const char* const end = s + text.size();
    while (s < end) {
        const auto* cr = static_cast<const char*>(std::memchr(s, '\r', size_t(end - s)));
        out.append(s, (cr ? cr : end) - s);
        if (!cr)
            break;
        const bool pair = cr + 1 < end && cr[1] == '\n';
        out += pair ? '&' : '\r';
        s = cr + (pair ? 2 : 1);
        PumpIfDue();
    }
    return out;
}

HttpResult perform(NetworkContext& ctx, QByteArray* urlOut, const QByteArray& callerUrl,
                   const QByteArray* postText, const RequestOptions& options)
{
    HttpResult result;
    QByteArray requestUrl = StripFragment(TidyUrl(callerUrl));
    // Declared first: the TLS library calls back into it while the transfer's connection lives.
    TlsCheck tls;
    Transfer transfer(ctx);
    if (ctx.run.StopRequested() || !transfer.valid())
        return result;

    // A POST with nothing to send is refused before anything goes out.
    QByteArray postBody;
    if (postText) {
        postBody = joinFormLines(*postText);
        if (postBody.isEmpty())
            return result;
    }

    ctx.run.BeginRequestWait();
    QByteArray referer = resolveReferer(options.referer, callerUrl);
    if (options.urlEncode) {
        requestUrl = EncodeUrl(requestUrl, options.codePage);
        if (!referer.isEmpty())
            referer = EncodeUrl(referer, options.codePage);
    }

    CURL* h = transfer.easy();
    curl::HeaderList headers;
    headers.append(postText ? "Accept: text/html, application/xhtml+xml, */*" : "Accept: */*");
    headers.append("Connection: keep-alive");
    AppendIdentityHeaders(headers, ctx.base, referer, options.cookie);
    if (options.compressed)
        headers.append("Accept-Encoding: gzip, deflate");
    if (!options.cacheAllowed)
        headers.append("Cache-Control: no-cache");
    // Never a Pragma header, and no 100-continue round trip for larger forms.
    headers.append("Pragma:");
    headers.append("Expect:");
    if (postText)
        headers.append("Content-Type: application/x-www-form-urlencoded");

    ApplyCommonHttpOptions(h, requestUrl, headers);
    tls.apply(h, options.tls);
    // A form never goes over a kept connection: libcurl sends a request again when a kept
    // connection turns out closed before any answer, and a target that took the form and
    // then dropped the line would get it twice.
    transfer.shareWith(options.tls, options.reuseConnection && !postText);
    // The encoding is undone here, leniently, after the body is in.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    if (postText) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, postBody.constData());
        transfer.setSendsBody(true);
    }
    ApplyProxySettings(transfer, ctx.base, postText ? !options.bypassProxy : true);

    QByteArray body;
    bool truncated = false;
    transfer.onData = [&](const char* data, size_t size) {
        return AppendCapped(body, data, size, &truncated);
    };

    const Transfer::Outcome outcome = transfer.run();
    // The answer is complete only when the transfer ended by itself (or at the size cap,
    // which is a deliberate cut). A body cut off by a reset, a short read, broken
    // chunking, a time-out, the watchdog or a stop is a fragment, never a page.
    const bool complete = (outcome.ok() || truncated) && !ctx.run.timedOut && !ctx.run.stop;
    result.status = int(outcome.status);
    result.tls =
        tls.outcome(outcome.code, outcome.effectiveUrl.isEmpty() ? requestUrl : outcome.effectiveUrl);

    if (!netcodecs::TrimBytes(body).isEmpty())
        body = CleanReceivedText(
            DecodeContentEncoding(body, transfer.responseHeader("Content-Encoding"), &truncated));
    // An error page with content is a page.
    const bool ok = complete && (!failingStatus(outcome.status) || !netcodecs::TrimBytes(body).isEmpty());
    if (truncated)
        WarnTruncatedBody(requestUrl);
    ctx.run.EndRequestWait();

    result.ok = ok;
    long requestBytes = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestBytes);
    result.unanswered = requestBytes > 0 && !complete;
    result.body = std::move(body);
    if (ok && urlOut) {
        long redirects = 0;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
        *urlOut = redirects > 0 ? outcome.effectiveUrl : requestUrl;
    }
    return result;
}

} // namespace

void ApplyProxySettings(Transfer& transfer, const TRDATABASE& base, bool useProxy)
{
    CURL* h = transfer.easy();
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, nullptr);
    curl_easy_setopt(h, CURLOPT_NOPROXY, nullptr);
    transfer.setUsesProxy(false);

    const ProxyChoice choice = ChooseProxy(base, useProxy);
    if (choice.kind == ProxyChoice::Kind::Direct)
        return;
    const QByteArray scheme = choice.kind == ProxyChoice::Kind::Socks5 ? "socks5h://" : "http://";
    const QByteArray proxy = scheme + choice.host + ":" + QByteArray::number(choice.port);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    if (!choice.user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, choice.user.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, choice.password.constData());
        if (choice.kind == ProxyChoice::Kind::Http)
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    }
    if (!choice.noProxy.isEmpty())
        curl_easy_setopt(h, CURLOPT_NOPROXY, choice.noProxy.constData());
    transfer.setUsesProxy(true);
}

QByteArray WireUrl(const QByteArray& url)
{
    // A URL that needs nothing encoded (nearly all of them) is sent as it is.
    if (std::all_of(url.cbegin(), url.cend(), [](char ch) { return uchar(ch) > 0x20 && uchar(ch) < 0x7F; }))
        return url;
    static const char* digits = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(url.size());
    for (const char ch : url) {
        const uchar c = uchar(ch);
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool AppendCapped(QByteArray& body, const char* data, size_t size, bool* truncated)
{
    const qsizetype room = kMaxBodyBytes - body.size();
    if (qsizetype(size) > room) {
        body.append(data, room);
        *truncated = true;
        return false;
    }
    body.append(data, qsizetype(size));
    return true;
}

void WarnTruncatedBody(const QByteArray& url)
{
    LogLine(Pane::Info,
            QStringLiteral("警告：网页内容超过%1MB，超出部分已舍弃：").arg(kMaxBodyBytes / (1024 * 1024)) +
                ToWide(url),
            LogColour::Purple);
}

void LimitDownloadSize(CURL* h, qint64 cap)
{
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(cap));
}

void ReportOversizedDownload(qint64 cap)
{
    LogLine(Pane::Info, QStringLiteral("状态：文件超过%1MB，已放弃下载").arg(cap / (1024 * 1024)),
            LogColour::Red);
}

HttpResult HttpGet(NetworkContext& ctx, QByteArray& url, const RequestOptions& options)
{
    return perform(ctx, &url, url, nullptr, options);
}

HttpResult HttpPost(NetworkContext& ctx, const QByteArray& url, const QByteArray& bodyText,
                    const RequestOptions& options)
{
    return perform(ctx, nullptr, url, &bodyText, options);
}

} // namespace mossgrove

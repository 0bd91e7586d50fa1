/*
 * Routes page requests either to the local disk or to the HTTP client, and wraps them in the retry
 * and decoding loop that the collection stages share. Local sources are recognized before any
 * network call. Inside a stage, they are read only when the rule's own URL list names a local
 * path. FetchPage and FetchPageGetPost choose between GET and POST, and FetchStagePage layers
 * access delay, stop checks, attempts, the hijack signature and character-set decoding over them,
 * with StageFetchHooks supplying each stage's own messages.
 */
#include "net/pagefetch.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "net/charset.h"
#include "net/netcodecs.h"
#include "net/urlops.h"
#include "rules/codepage.h"

namespace mossgrove {

namespace {

constexpr int kHijackPasses = 6;

bool isLocalSource(const QByteArray& url)
{
    // Stored paths may use backslashes, and file:// URLs name local files too.
    return IsLocalPath(TidyUrl(url)) || url.left(7).compare("file://", Qt::CaseInsensitive) == 0;
}

HttpResult readLocal(QByteArray& url)
{
    HttpResult result;
    const QByteArray path = TidyUrl(url);
    // result.ok stays false unless the local read succeeds.
    if (auto bytes = ReadLocalSource(path)) {
        result.ok = true;
        result.body = std::move(*bytes);
    }
    return result;
}

RequestOptions withSsl(RequestOptions options, const QByteArray& url)
{
    options.ssl = options.ssl || url.left(8).compare("https://", Qt::CaseInsensitive) == 0;
    return options;
}

// Both sides are narrowed before being lowercased, so case is ignored only for the letters that
// QByteArray::toLower changes.
bool containsNoCase(const QString& text, const QString& code)
{
    return ToNarrow(text).toLower().contains(ToNarrow(code).toLower());
}

} // namespace

HttpResult FetchPage(NetworkContext& ctx, QByteArray& url, const RequestOptions& options)
{
    if (isLocalSource(url))
        return readLocal(url);
    return HttpGet(ctx, url, withSsl(options, url));
}

HttpResult FetchPageGetPost(NetworkContext& ctx, QByteArray& url, const QByteArray& extraPostData,
                            const RequestOptions& options)
{
    if (isLocalSource(url))
        return readLocal(url);
    // The URL's query becomes the form body. When that body and the extra data trim to nothing, a
    // plain GET is sent instead.
    const QByteArray postData = QueryToPostData(url) + extraPostData;
    if (netcodecs::TrimBytes(postData).isEmpty())
        return FetchPage(ctx, url, options);
    HttpResult posted = HttpPost(ctx, url, postData, withSsl(options, url));
    if (posted.status == 405)
        return FetchPage(ctx, url, options);
    return posted;
}

HttpResult PostPage(NetworkContext& ctx, const QByteArray& url, const QByteArray& postData,
                    const RequestOptions& options)
{
    RequestOptions o = withSsl(options, url);
    o.compressed = false;
    HttpResult result = HttpPost(ctx, url, postData, o);
    // The status is always reported as 0, whatever the server answered.
    result.status = 0;
    return result;
}

RequestOptions RuleRequestOptions(const TRDataCj& rule, const QByteArray& referer)
{
    RequestOptions o;
    o.referer = referer;
    o.cookie = ToNarrow(rule.lgcookies);
    o.codePage = rule.charset;
    o.cacheAllowed = rule.cachecontrol;
    o.compressed = rule.Compresspage;
    o.urlEncode = rule.isurlencode;
    o.ssl = rule.usessl;
    o.reuseConnection = rule.reuseconn;
    // The collection's POST requests go direct; its GET requests use the proxy.
    o.bypassProxy = true;
    return o;
}

bool RuleReadsLocalSources(const TRDataCj& rule)
{
    for (const QString& line : SplitLines(rule.Urllist)) {
        if (isLocalSource(ToNarrow(line.trimmed())))
            return true;
    }
    return false;
}

std::optional<QString> FetchStagePage(NetworkContext& ctx, const TRDataCj& rule, QByteArray& url,
                                      const QByteArray& referer, const StageFetchHooks& hooks,
                                      QByteArray* narrow)
{
    // A local address found on a fetched page is refused unless the rule itself lists a local
    // path.
    if (isLocalSource(url) && !RuleReadsLocalSources(rule)) {
        LogLine(Pane::Info, QStringLiteral("警告：网页中的本地文件地址不予读取：") + ToWide(url),
                LogColour::Purple);
        return std::nullopt;
    }
    const RequestOptions options = RuleRequestOptions(rule, referer);
    const QString signature = ctx.base.Trojancode;
    int passesLeft = kHijackPasses;
    for (;;) {
        // Each hijack pass gets a fresh set of attempts. With attempts() at 3, a page that keeps
        // failing is fetched three times and logs two retry lines, because the last attempt breaks
        // before the log line.
        int attemptsLeft = ctx.attempts();
        HttpResult fetched;
        while (attemptsLeft > 0) {
            if (ctx.run.StopRequested())
                return std::nullopt;
            // accessdelay counts seconds and is passed on as milliseconds, together with a check
            // of the stop flag.
            if (rule.accessdelay > 0)
                WaitWithMessages(rule.accessdelay * 1000, [&] { return ctx.run.stop; });
            else
                ProcessMessages();
            if (hooks.beforeAttempt)
                hooks.beforeAttempt();
            fetched = rule.usegetpost ? FetchPageGetPost(ctx, url, QByteArray(), options)
                                      : FetchPage(ctx, url, options);
            if (ctx.run.StopRequested())
                return std::nullopt;
            if (fetched.ok || attemptsLeft == 1)
                break;
            LogLine(Pane::Info, QStringLiteral("状态：访问网页失败，尝试重新访问"), LogColour::Green);
            --attemptsLeft;
        }
        if (!fetched.ok) {
            // While the run is still busy, the failure is left to the stage. Otherwise the run is
            // ended here, before onStopped.
            if (ctx.run.busy) {
                if (hooks.onFailure)
                    hooks.onFailure();
            } else {
                ctx.run.EndRun();
                if (hooks.onStopped)
                    hooks.onStopped();
            }
            return std::nullopt;
        }
        // Only when narrow is given is the narrow form of the page produced.
        DecodedPage page = narrow ? DecodePage(fetched.body, rule.charset)
                                  : DecodedPage{DecodePageText(fetched.body, rule.charset), {}};
        const QString text = std::move(page.text);
        if (narrow)
            *narrow = std::move(page.narrow);
        // A provider that replaces pages with its own content is waited out, a few
        // passes at most; then the page is used as it is.
        if (!signature.isEmpty() && containsNoCase(text, signature)) {
            // With six passes, a page carrying the signature is fetched again five times, and the
            // sixth such page is returned as it is.
            const int before = passesLeft--;
            if (before != 1)
                continue;
        }
        return text;
    }
}

QString FetchPageText(NetworkContext& ctx, const QByteArray& url, int mode)
{
    RequestOptions o;
    o.urlEncode = true;
    o.codePage = mode;
    o.compressed = true;
    o.cacheAllowed = false;
    // Any earlier stop request is cleared before fetching.
    ctx.run.stop = false;
    HttpResult fetched;
    // At most attempts() + 1 calls are made. Each starts from a fresh copy of url, so a final URL
    // written back by one call does not carry into the next.
    for (int call = 0; call < ctx.attempts() + 1; ++call) {
        QByteArray u = url;
        fetched = FetchPage(ctx, u, o);
        if (fetched.ok)
            break;
    }
    // The body is trimmed and decoded even when every call failed.
    const QByteArray body = netcodecs::TrimBytes(fetched.body);
    switch (mode) {
    case 0:
        return DecodePageText(body, 0);
    case 1:
        return DecodeUtf8(body, true);
    default:
        return ToWide(body);
    }
}

} // namespace mossgrove

/*
 * Translates the text of publishing fields, either locally between simplified and traditional
 * Chinese or through the Google or Youdao web service. Translate picks the service and mode from
 * the rule's transmod and TransLang and turns the text into UTF-8. The service function then
 * builds a CRLF-joined form body, posts it through requestTranslation with its delay and retries,
 * pulls the translated text out of the answer and undoes its escapes. The service hosts come from
 * environment variables that are read once.
 */
#include "engine/publish/translate.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "base/records.h"
#include "engine/publish/targetcodec.h"
#include "net/charset.h"
#include "net/pagefetch.h"
#include "net/urlops.h"
#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "rules/matching.h"

namespace mossgrove {

namespace {

const QString kDefaultYoudaoRule = QStringLiteral("errorCode=<%var%>result=<%content%>");

// An unset variable, or one that is blank after trimming, gives the fallback host.
QByteArray hostFromEnvironment(const char* name, const char* fallback)
{
    const QByteArray v = qgetenv(name).trimmed();
    return v.isEmpty() ? QByteArray(fallback) : v;
}

QByteArray withoutTrailingSlash(QByteArray host)
{
    while (host.endsWith('/'))
        host.chop(1);
    return host;
}

// The shared request loop of both services: delay, attempts, decoding and the pane.
QString requestTranslation(NetworkContext& ctx, const QByteArray& url, const QByteArray& body,
                           int accessDelay)
{
    // Each attempt checks the stop flag before the delay, after it and after the post, so a stop
    // takes effect without another request; accessDelay is in seconds.
    const int attempts = ctx.attempts();
    const auto stopped = [&ctx] { return ctx.run.stop; };
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (stopped())
            return {};
        if (accessDelay > 0)
            WaitWithMessages(accessDelay * 1000, stopped);
        else
            ProcessMessages();
        if (stopped())
            return {};
        const HttpResult r = PostPage(ctx, url, body, RequestOptions{});
        if (stopped())
            return {};
        if (r.ok) {
            // Strict UTF-8 decoding wins when it yields text, otherwise the working code page
            // reading is kept. A successful post with an empty answer returns empty at once,
            // without a retry.
            QString answer = TrimControl(ToWide(r.body));
            const QString utf8 = TrimControl(DecodeUtf8(r.body, true));
            if (!utf8.isEmpty())
                answer = utf8;
            if (!answer.isEmpty()) {
                LogLine(Pane::Code, QStringLiteral("\r\n>>翻译系统反馈信息:"), LogColour::Blue);
                LogLine(Pane::Code, answer);
                LogBlockEnd(Pane::Code);
            }
            return answer;
        }
        // The retry note is logged only when another attempt follows.
        if (attempt + 1 < attempts)
            LogLine(Pane::Info, QStringLiteral("状态：访问翻译系统失败，尝试重新访问"), LogColour::Green);
    }
    return {};
}

// Fields are joined by CRLF, not '&': {"a=1","b=2"} gives "a=1\r\nb=2\r\n".
QByteArray bodyOf(const QList<QByteArray>& fields)
{
    QByteArray body;
    for (const QByteArray& f : fields)
        body += f + "\r\n";
    return body;
}

} // namespace

TranslationHosts& TranslationServiceHosts()
{
    // The hosts are built on the first call only, so later changes to the environment are not
    // seen.
    static TranslationHosts hosts{
        hostFromEnvironment("MOSSGROVE_GOOGLE_TRANSLATE", "https://translate.google.com"),
        hostFromEnvironment("MOSSGROVE_YOUDAO_TRANSLATE", "https://fanyi.youdao.com")};
    return hosts;
}

QByteArray GoogleMode(int transLang)
{
    static const char* modes[] = {"", "zh2en", "en2zhcn", "en2zhtw", "zh2zhcn", "zh2zhtw", "zh2ja", "ja2zh"};
    // TransLang indexes the table: 3 gives "en2zhtw", while 0, a negative value or one past the
    // end gives an empty mode, which Translate treats as no translation.
    return transLang > 0 && transLang < int(std::size(modes)) ? QByteArray(modes[transLang]) : QByteArray();
}

QByteArray YoudaoMode(int transLang)
{
    // Slots 3 to 5 are empty, so those TransLang values have no Youdao mode.
    static const char* modes[] = {"",         "ZH_CN2EN", "EN2ZH_CN", "",         "",         "",
                                  "ZH_CN2JA", "JA2ZH_CN", "ZH_CN2KR", "KR2ZH_CN", "ZH_CN2FR", "FR2ZH_CN"};
    return transLang > 0 && transLang < int(std::size(modes)) ? QByteArray(modes[transLang]) : QByteArray();
}

QString ExtractGoogleAnswer(const QString& answer)
{
    static const char* const segment = R"re(\["([\s\S]*?)",")re";
    QString t = CollectFirstGroups(QString::fromLatin1(segment), answer, {}, true);
    t = DecodeUnicodeEscapes(t);
    // The lookbehind leaves an escaped backslash before n, r or t alone, and doubled backslashes
    // are collapsed only after these passes, so "\\n" ends as a literal backslash followed by n.
    t = RegexReplace(t, QStringLiteral(R"((?<!\\)\\n)"), QStringLiteral("\n"), false, true);
    t = RegexReplace(t, QStringLiteral(R"((?<!\\)\\r)"), QStringLiteral("\r"), false, true);
    t = RegexReplace(t, QStringLiteral(R"((?<!\\)\\t)"), QStringLiteral("\t"), false, true);
    t.replace(QLatin1String("\\\""), QLatin1String("\""));
    t.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    t.replace(QLatin1String("/ "), QLatin1String("/"));
    t.remove(QLatin1String("#-0-#"));
    return t;
}

QString ExtractYoudaoAnswer(const QString& answer, const QString& youdaoRule)
{
    const QString rule = youdaoRule.isEmpty() ? kDefaultYoudaoRule : youdaoRule;
    QString t = CollectFirstGroups(CompileContentRule(rule), answer, {}, true);
    // Blanks here include the ideographic space, whose working-code-page bytes are A1 A1.
    const QString blank = QStringLiteral(R"((?:\s|\xA1\xA1))");
    // The passes run in order, and "&amp;" is undone first: "&amp;lt; b" becomes "&lt; b" and then
    // "<b".
    const std::pair<QString, QString> passes[] = {
        {QStringLiteral("&amp;"), QStringLiteral("&")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},
        {u'<' + blank + u'+', QStringLiteral("<")},
        {blank + QStringLiteral("+>"), QStringLiteral(">")},
        {QStringLiteral("&lt;") + blank + u'+', QStringLiteral("<")},
        {blank + QStringLiteral("+&gt;"), QStringLiteral(">")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {blank + QStringLiteral("*/") + blank + u'*', QStringLiteral("/")},
        {blank + QStringLiteral("*=") + blank + u'*', QStringLiteral("=")},
    };
    for (const auto& [pattern, replacement] : passes)
        t = RegexReplace(t, pattern, replacement, false, true);
    t.replace(QLatin1String("\\\""), QLatin1String("\""));
    // Each replace is a single left-to-right pass, so ">>>" becomes ">>", not ">".
    t.replace(QLatin1String(">>"), QLatin1String(">"));
    t.replace(QLatin1String("<<"), QLatin1String("<"));
    t.remove(QLatin1String("#-0-#"));
    return t;
}

QString TranslateGoogle(NetworkContext& ctx, const QByteArray& mode, const QByteArray& utf8, int accessDelay)
{
    static const struct
    {
        const char* mode;
        const char* langpair;
        const char* sl;
        const char* tl;
    } table[] = {{"zh2en", "zh|en", "zh", "en"},         {"en2zhcn", "en|zh-CN", "en", "zh-CN"},
                 {"en2zhtw", "en|zh-TW", "en", "zh-TW"}, {"zh2zhcn", "zh|zh-CN", "zh", "zh-CN"},
                 {"zh2zhtw", "zh|zh-TW", "zh", "zh-TW"}, {"zh2ja", "zh-CN|ja", "zh-CN", "ja"},
                 {"ja2zh", "ja|zh-CN", "ja", "zh-CN"}};
    // Only a mode in this table is sent; any other mode returns empty without a request.
    for (const auto& row : table) {
        if (mode != row.mode)
            continue;
        const QByteArray body =
            bodyOf({"client=t", "langpair=" + FormEncode(row.langpair), QByteArray("tl=") + row.tl,
                    QByteArray("sl=") + row.sl, "q=" + FormEncode(utf8), "hl=zh-CN", "ie=UTF-8", "oe=UTF-8"});
        const QByteArray url = withoutTrailingSlash(TranslationServiceHosts().google) + "/translate_a/t";
        const QString answer = requestTranslation(ctx, url, body, accessDelay);
        return answer.isEmpty() ? QString() : ExtractGoogleAnswer(answer);
    }
    return {};
}

QString TranslateYoudao(NetworkContext& ctx, const QByteArray& mode, const QByteArray& utf8, int accessDelay,
                        const QString& youdaoRule)
{
    if (mode.isEmpty())
        return {};
    const QByteArray body = bodyOf(
        {"type=" + mode, "doctype=text", "keyfrom=mossgrove", "xmlVersion=1.1", "i=" + FormEncode(utf8)});
    const QByteArray url = withoutTrailingSlash(TranslationServiceHosts().youdao) + "/translate";
    const QString answer = requestTranslation(ctx, url, body, accessDelay);
    return answer.isEmpty() ? QString() : ExtractYoudaoAnswer(answer, youdaoRule);
}

QString Translate(NetworkContext& ctx, const TRDataPost& post, int accessDelay, const QString& youdaoRule,
                  const QString& text)
{
    const QString trimmed = TrimControl(text);
    // transmod 2 needs no service: TransLang 1 converts to traditional, 2 converts to simplified,
    // and any other value returns the trimmed text.
    if (post.transmod == 2) {
        if (post.TransLang == 1)
            return ConvertChinese(trimmed, true);
        if (post.TransLang == 2)
            return ConvertChinese(trimmed, false);
        return trimmed;
    }
    const QByteArray utf8 =
        post.codepage == 3 || post.codepage == 4 ? CodePageToUtf8(ToNarrow(trimmed), 950) : trimmed.toUtf8();
    if (post.transmod == 1) {
        const QByteArray mode = YoudaoMode(post.TransLang);
        // An unmapped language returns the trimmed text untranslated, while a failed or empty
        // service answer returns empty.
        return mode.isEmpty() ? trimmed : TranslateYoudao(ctx, mode, utf8, accessDelay, youdaoRule);
    }
    // Any transmod other than 1 or 2 uses Google.
    const QByteArray mode = GoogleMode(post.TransLang);
    return mode.isEmpty() ? trimmed : TranslateGoogle(ctx, mode, utf8, accessDelay);
}

} // namespace mossgrove

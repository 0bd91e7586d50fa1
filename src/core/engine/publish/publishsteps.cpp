/*
 * Publishes one collected article to its target site through a series of steps.
 * ResolvePostParameters fills each parameter's value from its template. CheckDuplicate opens the
 * stage with m_certificate.BeginStage(), may replace file.title with its translation, and asks the
 * check URL whether the target already has the article. DownloadAttachments and UploadAttachments
 * pass the saved file names to each other through m_saved and m_savedArticle. publish turns the
 * parameters into a CRLF-separated form body through encodeParameter, posts it and judges the
 * answer; sendReplies then reuses that same body for each reply. Every request goes through
 * requestOptions and has its certificate outcome judged by m_certificate, and passes over long
 * values call PumpIfDue so events are handled.
 */
#include "engine/publish/publishsteps.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "engine/collect/loginhints.h"
#include "engine/publish/attachments.h"
#include "engine/publish/ftpupload.h"
#include "engine/publish/targetcodec.h"
#include "engine/publish/translate.h"
#include "engine/publish/ubb.h"
#include "net/netcodecs.h"
#include "net/pagefetch.h"
#include "net/urlops.h"
#include "rules/bytetext.h"
#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/labels.h"
#include "rules/markup.h"
#include "rules/textsearch.h"
#include "rules/tidy.h"
#include "storage/loaders.h"

#include <array>
#include <optional>

namespace mossgrove {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kTitleWord = QStringLiteral("标题");
const QString kContentWord = QStringLiteral("正文");

// Helpers that write Info-pane lines in red, green and black. The failure paths below write the
// status in red and the hints in green.
void red(const QString& t)
{
    LogLine(Pane::Info, t, LogColour::Red);
}
void green(const QString& t)
{
    LogLine(Pane::Info, t, LogColour::Green);
}
void black(const QString& t)
{
    LogLine(Pane::Info, t, LogColour::Black);
}

// The name is wrapped in commas, so it matches only as a whole comma-bounded entry: ",title," is
// not found inside ",subtitle,". With TransLang 0 nothing is listed.
bool listed(const TRDataPost& post, const QString& name)
{
    return post.TransLang != 0 && ContainsNoCase(post.TransParas, u',' + name + u',');
}

// Whether a #-0-# or #-^-# marker occurs: one pass over a value that can be a whole
// article, looking only at its '#' characters.
bool hasMarker(const QString& value)
{
    for (qsizetype at = value.indexOf(u'#'); at >= 0; at = value.indexOf(u'#', at + 1)) {
        const QStringView rest = QStringView(value).mid(at + 1, 4);
        if (rest == u"-0-#" || rest == u"-^-#")
            return true;
    }
    return false;
}

QString finalized(const QString& value)
{
    // The markers are ASCII and no byte of a double-byte character is '#' or '-', so the
    // wide text holds a marker exactly when its narrow form does: most values never
    // need the round trip.
    if (!hasMarker(value))
        return value;
    return ToWide(FinalizeSeparators(ToNarrow(value)));
}

// Byte length of the text in its narrow form. encodeParameter uses it for the lower length bound
// only.
qsizetype narrowLength(const QString& text)
{
    return NarrowSize(text);
}

// A random non-blank line of an account list, empty when there is none.
QString pickAccount(const QString& userlist)
{
    // Lines that TrimControl leaves empty are dropped, but the lines kept are returned untrimmed.
    // publish later searches the account list for this exact text.
    QStringList lines;
    for (const QString& l : SplitLines(userlist)) {
        if (!TrimControl(l).isEmpty())
            lines.append(l);
    }
    if (lines.isEmpty())
        return {};
    // A single line needs no random draw.
    if (lines.size() == 1)
        return lines.first();
    return lines.at(int(RandomBetween(0, lines.size() - 1)));
}

// Splits an account line at '=' on its narrow form and widens each piece back, so "user=pass"
// gives ["user", "pass"]. The callers take a password only when there are exactly two pieces.
QStringList accountPieces(const QString& line)
{
    QStringList pieces;
    for (const QByteArray& p : SplitBySeparator(ToNarrow(line), "="))
        pieces.append(ToWide(p));
    return pieces;
}

// Whether "<[" or "<%" occurs, looked for by the second character, which is rare in a page
// where '<' is everywhere.
bool hasLabelStart(QStringView value)
{
    // Each search starts at index 1 and the loop runs while at > 0, so at - 1 always names a real
    // character.
    for (const char16_t second : {u'[', u'%'}) {
        for (qsizetype at = value.indexOf(QChar(second), 1); at > 0;
             at = value.indexOf(QChar(second), at + 1)) {
            if (value.at(at - 1) == u'<')
                return true;
        }
    }
    return false;
}

// The labels nothing resolved, <[...]> and <%...%>, removed in one narrow pass: a
// parameter can hold a whole article, which then crosses to the narrow form once. Both
// patterns begin and end on ASCII bytes that are never part of a double-byte character,
// so what is left converts back exactly.
QString withoutUnresolvedLabels(const QString& value)
{
    static const QByteArray kReferences = QByteArrayLiteral(R"(<\[[\s\S]*?\]>)");
    static const QByteArray kLabels = QByteArrayLiteral(R"(<%[\s\S]*?%>)");
    if (value.isEmpty())
        return value;
    // '<' is below every trail byte, so "<[" and "<%" are in the narrow form exactly where
    // they are in the wide text: without them neither pattern matches, and the value
    // needs no round trip.
    if (!hasLabelStart(value))
        return value;
    const QByteArray narrow = ToNarrow(value);
    // The lazy [\s\S]*? crosses line breaks and ends each match at the nearest close, so one label
    // never swallows text up to a later label.
    QByteArray out = RegexReplaceNarrow(narrow, kReferences, {}, false, true);
    PumpIfDue();
    out = RegexReplaceNarrow(out, kLabels, {}, false, true);
    PumpIfDue();
    // When nothing was removed, the original wide value is returned and the conversion back is
    // skipped.
    return out == narrow ? value : ToWide(out);
}

// Every line is followed by CRLF, the last one included: ["a=1", "b=2"] becomes "a=1\r\nb=2\r\n".
// The sizes are summed first so the buffer is allocated once.
QByteArray bodyText(const QList<QByteArray>& lines)
{
    qsizetype size = 0;
    for (const QByteArray& l : lines)
        size += l.size() + 2;
    QByteArray body;
    body.reserve(size);
    for (const QByteArray& l : lines) {
        body += l;
        body += "\r\n";
        PumpIfDue(); // a line can be a whole article
    }
    return body;
}

// The name part of a "name=value" body line, or the whole line when it holds no '='. SetLine
// matches lines by this name.
QByteArray lineName(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? line : line.left(eq);
}

// Status and hint lines for a parameter whose value came out empty.
void failBlank(const QString& name)
{
    red(QStringLiteral("状态：") + name + QStringLiteral("无内容"));
    green(QStringLiteral("提示：请检查并修改采集配置-数据项设置中参数") + name +
          QStringLiteral("所对应数据项的采集规则或关联整理组"));
}

// With cut set, only the too-short message is written, because overlong values are cut instead of
// rejected. A value that TrimControl leaves empty is reported as blank.
void failLength(const QString& name, const QString& value, bool cut)
{
    if (!TrimControl(value).isEmpty()) {
        red(QStringLiteral("状态：") + name +
            (cut ? QStringLiteral("的字数小于发布设置") : QStringLiteral("的字数大于或小于发布设置")));
        green(QStringLiteral("提示：1.请检查发布规则-基本设置中的") + name + QStringLiteral("字数范围设置"));
        green(QStringLiteral("提示：2.请参考信息栏-分析数据窗内容检查采集配置-数据项设置中参数") + name +
              QStringLiteral("所对应数据项的采集规则或关联整理组"));
    } else {
        failBlank(name);
    }
}

// The run ended while a request was out: stop quietly.
bool runEnded(RunState& run)
{
    // stop is set here as well, so callers further up see the run as stopped even when only busy
    // had dropped.
    if (run.stop || !run.busy) {
        run.stop = true;
        return true;
    }
    return false;
}

// The target has the article now, whatever happens to its replies or files.
void markAccepted(TRDataFile& file)
{
    // accepted is set before the callback runs, so the callback already sees the flag as true.
    file.accepted = true;
    if (file.onAccepted)
        file.onAccepted(file);
}

// What FormEncode makes of text.toUtf8(), in one pass without the UTF-8 copy between;
// nothing when the text holds a surrogate code unit, which the general way then takes.
std::optional<QByteArray> formEncodedUtf8(QStringView text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    constexpr qsizetype kChunk = 64 * 1024;
    // The ASCII bytes FormEncode passes unchanged.
    static const std::array<bool, 128> plain = [] {
        std::array<bool, 128> t{};
        for (const char c :
             QByteArrayView("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!$'()*-.@_"))
            t[static_cast<unsigned char>(c)] = true;
        return t;
    }();
    const qsizetype n = text.size();
    // A character of the BMP is at most three UTF-8 bytes, nine once escaped.
    QByteArray out(n * 9, Qt::Uninitialized);
    char* p = out.data();
    const char16_t* s = text.utf16();
    const auto escape = [&p](unsigned byte) {
        p[0] = '%';
        p[1] = kDigits[byte >> 4];
        p[2] = kDigits[byte & 15];
        p += 3;
    };
    // For 'é' (U+00E9), c lies between 0x80 and 0x800, so the bytes are 0xC0|3 = 0xC3 and
    // 0x80|0x29 = 0xA9, written as "%c3%a9". A space becomes '+', and an ASCII byte outside the
    // plain table, such as '&', becomes "%26".
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (plain[c])
                *p++ = char(c);
            else if (c == u' ')
                *p++ = '+';
            else
                escape(c);
        } else if (c < 0x800) {
            escape(0xC0 | (c >> 6));
            escape(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            return std::nullopt;
        } else {
            escape(0xE0 | (c >> 12));
            escape(0x80 | ((c >> 6) & 0x3F));
            escape(0x80 | (c & 0x3F));
        }
        if ((i + 1) % kChunk == 0)
            PumpIfDue(); // a value can be a whole article
    }
    // Shrinks the buffer to the bytes actually written.
    out.truncate(p - out.constData());
    return out;
}

// The form-encoded bytes of a name or value for the target.
QByteArray formEncodedForTarget(bool translated, int codePage, const QString& text)
{
    // These settings send the text as UTF-8 (see EncodeForTarget).
    const bool utf8 = codePage == 1 || (translated && codePage >= 4 && codePage <= 9);
    if (utf8) {
        if (std::optional<QByteArray> encoded = formEncodedUtf8(text))
            return *std::move(encoded);
    }
    // Other code pages, and UTF-8 text with a surrogate, are encoded first and form-encoded in a
    // second pass.
    const QByteArray encoded = EncodeForTarget(translated, codePage, text);
    PumpIfDue();
    return FormEncode(encoded);
}

} // namespace

namespace publish {

// Replaces the first body line with this name, or removes that line when value is empty. When no
// line has the name and value is not empty, name=value is appended. For ["a=1", "b=2"],
// SetLine(lines, "a", "") leaves ["b=2"], and SetLine(lines, "c", "3") adds "c=3".
void SetLine(QList<QByteArray>& lines, const QByteArray& name, const QByteArray& value)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lineName(lines.at(i)) != name)
            continue;
        if (value.isEmpty())
            lines.removeAt(i);
        else
            lines[i] = name + '=' + value;
        return;
    }
    if (!value.isEmpty())
        lines.append(name + '=' + value);
}

QByteArray EncodePair(int codePage, const QString& name, const QString& value, bool translated)
{
    // With code page 0, name and value are sent as given; with any other code page, both pass
    // through TrimControl first. The name is never encoded as translated text.
    const bool trim = codePage != 0;
    QByteArray pair = formEncodedForTarget(false, codePage, trim ? TrimControl(name) : name);
    pair += '=';
    // A value can be a whole article: events get through between the passes over it.
    pair += formEncodedForTarget(translated, codePage, trim ? TrimControl(value) : value);
    return pair;
}

// Returns 1 when the answer starts with '1' or holds "[yes]" in any case, 0 when it starts with
// '0' or holds "[no]", and otherwise -1. The yes tests run first, so "1[no]" gives 1.
int CheckVerdict(const QString& answer)
{
    if (answer.startsWith(u'1') || ContainsNoCase(answer, u"[yes]"))
        return 1;
    if (answer.startsWith(u'0') || ContainsNoCase(answer, u"[no]"))
        return 0;
    return -1;
}

// For a login post, only the configured success code counts; with no code configured, only an
// empty answer is success. Otherwise a leading '1', "[ok]" or "[reply]" is enough, and a
// configured code is one more way to succeed.
bool PublishAccepted(const TRDataPost& post, const QString& answer)
{
    if (post.isloginpost)
        return post.postokcode.isEmpty() ? answer.isEmpty() : ContainsNoCase(answer, post.postokcode);
    if (answer.startsWith(u'1') || ContainsNoCase(answer, u"[ok]") || ContainsNoCase(answer, u"[reply]"))
        return true;
    return !post.postokcode.isEmpty() && ContainsNoCase(answer, post.postokcode);
}

} // namespace publish

// The FTP uploader is created once and used for every upload this object runs.
EnginePublishingSteps::EnginePublishingSteps(EngineContext& ctx)
    : m_ctx(ctx), m_ftp(std::make_unique<FtpUploader>())
{
}

// std::unique_ptr<FtpUploader> needs the complete type where it is destroyed, and FtpUploader is
// complete here.
EnginePublishingSteps::~EnginePublishingSteps() = default;

// The TLS policy is asked from m_certificate for the exact URL being requested. The cookie, and
// the referer when withReferer is set, go out only for login posts. The duplicate check passes
// false; the publish and reply requests pass true.
RequestOptions EnginePublishingSteps::requestOptions(const TRDataFile& file, bool withReferer,
                                                     const QByteArray& url)
{
    RequestOptions o;
    o.tls = m_certificate.Policy(file.post, url);
    o.codePage = file.cj.charset;
    o.urlEncode = true;
    o.bypassProxy = !m_ctx.settings.base.proxyget;
    o.reuseConnection = file.post.reuseconn;
    if (file.post.isloginpost) {
        o.cookie = ToNarrow(file.post.postcookies);
        if (withReferer)
            o.referer = ToNarrow(TrimControl(file.post.postreferer));
    }
    return o;
}

// Translation uses the post's translation settings, the collection's access delay and the base
// translation rule. The callers treat an empty result for non-blank input as a failed translation.
QString EnginePublishingSteps::translate(const TRDataFile& file, const QString& text)
{
    NetworkContext net = m_ctx.net();
    return Translate(net, file.post, file.cj.accessdelay, m_ctx.settings.base.transruleyd, text);
}

void EnginePublishingSteps::ResolvePostParameters(TRDataFile& file)
{
    // Each value is built in a fixed order: time labels, then the article's data references, then
    // random labels. Whatever labels are still left are removed last. A parameter with an empty
    // template gets an empty value.
    for (TRpostpara& p : file.postParams) {
        if (p.templ.isEmpty()) {
            p.value.clear();
            continue;
        }
        // A parameter can hold a whole article: events get through between the passes.
        QString v = ExpandTimeLabels(p.templ, m_ctx.clock);
        v = ExpandDataReferences(file, v, DataReferenceMode::Params);
        PumpIfDue();
        v = ExpandRandomLabels(v);
        PumpIfDue();
        p.value = withoutUnresolvedLabels(v);
    }
}

bool EnginePublishingSteps::CheckDuplicate(TRDataFile& file)
{
    const TRDataPost& post = file.post;
    RunState& run = m_ctx.run;
    // The duplicate check opens every article stage that publishes.
    m_certificate.BeginStage();
    QString title = file.title;
    bool translated = false;
    // The title is translated only when the post lists it for translation. The result replaces
    // file.title below, so later steps see the translated title.
    if (listed(post, post.ptitle)) {
        const QString source = title;
        title = translate(file, source);
        if (run.stop)
            return false;
        LogBlankLine(Pane::Analysis);
        LogLine(Pane::Analysis, QStringLiteral(">>") + kTitleWord + QStringLiteral("翻译结果："),
                LogColour::Blue);
        LogLine(Pane::Analysis, title);
        LogBlankLine(Pane::Analysis);
        // A failed translation must not stand in for the title.
        if (title.isEmpty() && !TrimControl(source).isEmpty()) {
            red(QStringLiteral("错误：") + kTitleWord + QStringLiteral("翻译失败"));
            file.errflag = 3;
            return false;
        }
        // Without cut, the translated title must fit the range: its trimmed length at least
        // Len_t_s and its full length at most Len_t_l.
        if (!post.iscut && (TrimControl(title).size() < post.Len_t_s || title.size() > post.Len_t_l)) {
            red(QStringLiteral("状态：翻译后的") + kTitleWord + QStringLiteral("字数大于或小于发布设置"));
            green(QStringLiteral("提示：请检查发布规则-基本设置中的") + kTitleWord +
                  QStringLiteral("字数范围设置或查看信息栏-采集源码了解翻译信息"));
            file.errflag = 3;
            return false;
        }
        translated = true;
    }
    file.title = title;
    QString checkTitle = title;
    // Whatever the length range says: a blank title is a page the rule did not fit.
    if (title.trimmed().isEmpty()) {
        red(QStringLiteral("状态：") + kTitleWord + QStringLiteral("无内容"));
        green(QStringLiteral("提示：请检查并修改采集配置-数据项设置中") + kTitleWord +
              QStringLiteral("数据项的采集规则或关联整理组"));
        HintCollectionLoginExpired(file);
        file.errflag = 3;
        return false;
    }
    // With cut, a short title still fails, but a long one is shortened only for the check URL;
    // file.title keeps the full text.
    if (post.iscut) {
        if (TrimControl(title).size() < post.Len_t_s) {
            if (!TrimControl(title).isEmpty()) {
                red(QStringLiteral("状态：") + kTitleWord + QStringLiteral("字数小于发布设置"));
                green(QStringLiteral("提示：1.请检查发布规则-基本设置中的") + kTitleWord +
                      QStringLiteral("字数范围设置或查看信息栏-采集源码了解翻译信息"));
                green(QStringLiteral(
                    "提示：2.请查看信息栏-分析数据了解标题采集情况，以确认采集配置标题数据项设置正确"));
                green(QStringLiteral(
                    "提示：3.请查看信息栏-发送代码了解标题参数情况，以确认发布配置标题参数设置正确"));
            } else {
                red(QStringLiteral("状态：") + kTitleWord + QStringLiteral("无内容"));
                green(QStringLiteral("提示：请检查并修改采集配置-数据项设置中") + kTitleWord +
                      QStringLiteral("数据项的采集规则或关联整理组"));
            }
            file.errflag = 3;
            return false;
        }
        // QString::left returns the whole string for a negative count, so std::max(0, …) turns a
        // negative limit into an empty check title.
        checkTitle = title.left(std::max(0, post.Len_t_l));
    }

    black(QStringLiteral("执行：检查文章重复"));
    // With no check URL there is nothing to ask, and the article counts as new.
    if (post.URLchk.isEmpty())
        return true;

    QString url = post.URLchk;
    // Every '&' ends up as "&amp;" whatever form it was written in. For example, "a=1&amp;b=2&c=3"
    // becomes "a=1&amp;b=2&amp;c=3", which the split below cuts into three pieces.
    url.replace(QLatin1String("&amp;"), QLatin1String("&"));
    url.replace(QLatin1String("&"), QLatin1String("&amp;"));
    url = ReplaceNoCase(url, u"<%title%>", checkTitle);
    LogLine(Pane::Post, QStringLiteral(">>检查参数项："), LogColour::Green);
    QByteArray requestUrl = ToNarrow(url);
    QList<QByteArray> pairs;
    // Only the part after the first '?' is taken apart. A piece with a name before '=' is encoded
    // with the post's code page and kept both in the URL and in the POST body. A piece without a
    // name is form-encoded whole and kept only in the URL.
    if (const qsizetype q = url.indexOf(u'?'); q >= 0) {
        QList<QByteArray> kept;
        for (const QString& piece : url.mid(q + 1).split(QStringLiteral("&amp;"), Qt::SkipEmptyParts)) {
            const qsizetype eq = piece.indexOf(u'=');
            if (eq > 0) {
                const QString name = TrimControl(piece.left(eq));
                const QString value = TrimControl(piece.mid(eq + 1));
                LogLine(Pane::Post, name + u'=' + value);
                const QByteArray pair = FormEncode(EncodeForTarget(false, post.codepage, name)) + '=' +
                                        FormEncode(EncodeForTarget(translated, post.codepage, value));
                kept.append(pair);
                pairs.append(pair);
            } else {
                kept.append(FormEncode(ToNarrow(piece)));
            }
        }
        // The request URL carries the rebuilt query as well, joined by plain '&'.
        requestUrl = ToNarrow(url.left(q + 1)) + kept.join('&');
    }
    LogBlankLine(Pane::Post);
    LogLine(Pane::Result, QStringLiteral(">>检查返回代码："), LogColour::Green);
    // The check asks by POST with the URL's parameters as the body; with none there is
    // nothing to ask, and the HTTP client refuses such a request before it goes out.
    if (pairs.isEmpty()) {
        red(QStringLiteral("状态：检查网址没有参数，检查请求内容为空，未发送检查请求"));
        green(QStringLiteral(
            "提示：1.检查网址问号后的参数以POST方式发送，请在发布规则-基本设置的检查网址中加入参数，"
            "如 ?title=<%title%>"));
        file.errflag = 4;
        return false;
    }

    NetworkContext net = m_ctx.net();
    // A trymax of 0 or less means two attempts per round.
    const int attempts = m_ctx.settings.base.trymax > 0 ? m_ctx.settings.base.trymax : 2;
    const QString signature = m_ctx.settings.base.Trojancode;
    QString answer;
    for (int round = 0; round < 6; ++round) {
        QByteArray raw;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (run.stop)
                return false;
            // Asked anew each time: a fingerprint kept by the first answer holds for the next.
            const HttpResult r =
                PostPage(net, requestUrl, bodyText(pairs), requestOptions(file, false, requestUrl));
            if (run.stop)
                return false;
            // A refused certificate is refused again on every attempt.
            if (!m_certificate.Accepted(m_ctx.db, file.post, r.tls)) {
                file.errflag = 4;
                return false;
            }
            // An answer counts only when the request succeeded and the body is not blank once
            // trimmed; otherwise the next attempt goes out.
            if (r.ok && !netcodecs::TrimBytes(r.body).isEmpty()) {
                raw = r.body;
                break;
            }
            if (attempt + 1 < attempts)
                green(QStringLiteral("执行：重试检查文章重复"));
        }
        if (raw.isEmpty()) {
            // runEnded separates a stop during the requests from an answer that really was empty,
            // which is then reported.
            if (runEnded(run))
                return false;
            red(QStringLiteral("状态：访问检查网址无返回值"));
            green(QStringLiteral("提示：1.请检查发布规则-基本设置中的检查网址填写是否正确，网址是否有效"));
            file.errflag = 4;
            return false;
        }
        answer = DecodeResponse(raw);
        // When the answer holds the signature text, the whole round of attempts is repeated, up to
        // six rounds. An empty signature ends the loop after the first answer, and the answer of
        // the last round is judged as it is.
        if (signature.isEmpty() || !ContainsNoCase(answer, signature))
            break;
    }
    switch (publish::CheckVerdict(answer)) {
    case 1:
        red(QStringLiteral("状态：目标网站已有该文章"));
        file.errflag = 1;
        return false;
    case 0:
        black(QStringLiteral("状态：文章没有重复"));
        return true;
    default:
        red(QStringLiteral("状态：访问检查网址返回值无效"));
        green(QStringLiteral("提示：1.请查看信息栏-返回信息窗以了解具体原因"));
        green(QStringLiteral("提示：2.请检查发布规则-基本设置中的检查网址填写是否正确"));
        file.errflag = 4;
        return false;
    }
}

// The plan the stage loaded with the article; read afresh when the steps run on their own.
TRDataPlan EnginePublishingSteps::articlePlan(const TRDataFile& file) const
{
    // The cached plan is used only when it was loaded and has this article's plan id; otherwise
    // the plan is loaded from the database by id.
    if (m_plan && m_plan->loaded && m_plan->id == file.planid)
        return *m_plan;
    TRDataPlan plan;
    LoadPlan(m_ctx.db, plan, QString::number(file.planid));
    return plan;
}

bool EnginePublishingSteps::DownloadAttachments(TRDataFile& file)
{
    const TRDataPlan plan = articlePlan(file);
    // Records which article m_saved belongs to, so UploadAttachments uses the saved names only for
    // this same article.
    m_savedArticle = file.id;
    return DownloadArticleFiles(m_ctx, file, plan, m_saved);
}

bool EnginePublishingSteps::UploadAttachments(TRDataFile& file)
{
    // Nothing to upload counts as success: downloads are off, FTP is off, or no files are
    // recorded.
    if (!file.cj.down || !file.post.FTP || file.downloadedFiles.isEmpty())
        return true;
    const TRDataPlan plan = articlePlan(file);
    // The saved names themselves when this article's download ran here; the stored
    // comma list only for an article whose files were saved elsewhere.
    QStringList files;
    if (m_savedArticle == file.id && !m_saved.isEmpty()) {
        for (const SavedFile& f : m_saved)
            files.append(f.localName);
    } else {
        files = file.downloadedFiles.split(u',', Qt::SkipEmptyParts);
    }
    const TRDATABASE& base = m_ctx.settings.base;
    // The TLS policy is asked for the trimmed FTP server, not for the post's URL.
    m_ftp->SetTlsPolicy(m_certificate.Policy(file.post, ToNarrow(file.post.FTPserver.trimmed())));
    // A trymax of 0 or less means one attempt, and a readtimeout of 0 or less means 60.
    const bool uploaded = m_ftp->Upload(m_ctx.run, file, plan, base.trymax > 0 ? base.trymax : 1,
                                        base.readtimeout > 0 ? base.readtimeout : 60, files);
    // A refused certificate says why; the upload's result (and forcepost) stands as it is.
    m_certificate.Accepted(m_ctx.db, file.post, m_ftp->LastTlsOutcome());
    return uploaded;
}

// Both entry points run publish; they differ only in the replies flag.
bool EnginePublishingSteps::PublishArticle(TRDataFile& file)
{
    return publish(file, false);
}

bool EnginePublishingSteps::PublishWithReplies(TRDataFile& file)
{
    return publish(file, true);
}

// Translation, UBB, line breaks, length rules, page markers and encoding of one
// parameter; false when a rule fails (the messages are written).
bool EnginePublishingSteps::encodeParameter(TRDataFile& file, const QString& name, QString value,
                                            QList<QByteArray>& body)
{
    const TRDataPost& post = file.post;
    bool translated = false;
    if (listed(post, name)) {
        translated = true;
        // The title is marked as translated but is not translated here, so only its encoding
        // follows the translated setting.
        if (name != post.ptitle) {
            const QString source = value;
            value = translate(file, source);
            if (m_ctx.run.stop)
                return false;
            if (name == post.pcontent) {
                LogBlankLine(Pane::Analysis);
                LogLine(Pane::Analysis, QStringLiteral(">>") + kContentWord + QStringLiteral("翻译结果："),
                        LogColour::Blue);
                LogLine(Pane::Analysis, value);
                LogBlankLine(Pane::Analysis);
            }
            // An empty translation of a real value is a failed translation, not a value.
            if (value.isEmpty() && !TrimControl(source).isEmpty()) {
                red(QStringLiteral("错误：") + name + QStringLiteral("翻译失败"));
                return false;
            }
        }
    }
    // The UBB conversion runs before the length rules, so the limits apply to the converted text.
    if (post.isubb)
        value = TrimControl(HtmlToUbb(value));
    // Looking for the '\r' alone first is a vectorised search; most values have none.
    if (!post.iscrlf && value.contains(u'\r'))
        value.remove(kCrLf);
    PumpIfDue();
    // A parameter is the title or the content only when that name is configured; an empty ptitle
    // or pcontent matches nothing.
    const bool isTitle = !post.ptitle.isEmpty() && name == post.ptitle;
    const bool isContent = !post.pcontent.isEmpty() && name == post.pcontent;
    // A blank title or body is never an article, whatever minimum the rule sets; a rule
    // may let a blank body through for targets that take title-only posts.
    const bool blank = value.trimmed().isEmpty();
    if ((isTitle || isContent) && blank) {
        if (isTitle || !post.emptybody) {
            failBlank(name);
            HintCollectionLoginExpired(file);
            return false;
        }
    } else if (isTitle || isContent) {
        const int low = isTitle ? post.Len_t_s : post.Len_c_s;
        const int high = isTitle ? post.Len_t_l : post.len_c_l;
        // No minimum (the usual setting) needs no count of a body's bytes.
        const qsizetype bytes = low <= 0 ? 0 : narrowLength(TrimControl(value));
        // With cut, a value below the minimum fails and a longer one is cut to high characters;
        // without cut, failing either bound rejects it. The minimum counts narrow bytes of the
        // trimmed value, while the maximum counts characters of the untrimmed value.
        if (post.iscut) {
            if (bytes < low)
                return failLength(name, value, true), false;
            value = value.left(std::max(0, high));
        } else if (bytes < low || value.size() > high) {
            return failLength(name, value, false), false;
        }
    }
    PumpIfDue();
    // Separators are finalized only after the length rules, so the markers count toward the
    // length.
    value = finalized(value);
    PumpIfDue();
    LogLine(Pane::Post, name + u'=' + value);
    PumpIfDue();
    body.append(publish::EncodePair(post.codepage, name, value, translated));
    return true;
}

bool EnginePublishingSteps::publish(TRDataFile& file, bool withReplies)
{
    TRDataPost& post = file.post;
    RunState& run = m_ctx.run;
    black(QStringLiteral("执行：文章发布开始"));

    // Raw parameter lines before encoding: account, file list, then the parameters.
    QList<std::pair<QString, QString>> params;
    // Works like SetLine but on unencoded names: a later value replaces an earlier one, and an
    // empty value removes the entry.
    const auto setParam = [&params](const QString& name, const QString& value) {
        for (qsizetype i = 0; i < params.size(); ++i) {
            if (params.at(i).first == name) {
                if (value.isEmpty())
                    params.removeAt(i);
                else
                    params[i].second = value;
                return;
            }
        }
        if (!value.isEmpty())
            params.append({name, value});
    };
    QString accountLine;
    // An account is chosen only when the user and password parameter names and the account list
    // are all set. The chosen line is kept so a reply-bearing publish can remove it from the list.
    if (!post.puser.isEmpty() && !post.ppsw.isEmpty() && !post.userlist.isEmpty()) {
        accountLine = pickAccount(post.userlist);
        const QStringList pieces = accountPieces(accountLine);
        if (!pieces.isEmpty())
            setParam(post.puser, pieces.first());
        if (pieces.size() == 2)
            setParam(post.ppsw, pieces.at(1));
    }
    // The download list fills the file parameter; an empty list removes it.
    if (!post.pfiles.isEmpty())
        setParam(post.pfiles, file.downloadedFiles);

    QStringList replies;
    // Without replies, the parameters are appended in their own order after the account and file
    // entries.
    if (!withReplies) {
        for (const TRpostpara& p : file.postParams)
            params.append({p.name, p.value});
    } else {
        // The reply field falls back to the content parameter when none is configured.
        const QString replyField = post.replyfield.isEmpty() ? post.pcontent : post.replyfield;
        const bool separateField = replyField != post.pcontent;
        QString content;
        bool haveContent = false;
        for (const TRpostpara& p : file.postParams) {
            QString value = p.value;
            // Unless line breaks are kept, CRLF is removed before the values are split on "#-0-#".
            if (!post.iscrlf)
                value.remove(kCrLf);
            if (separateField && p.name == replyField) {
                // Kept line breaks travel as <%br%> through the split; content gets them back
                // below and each reply gets them back in sendReplies.
                if (post.iscrlf)
                    value.replace(kCrLf, QStringLiteral("<%br%>"));
                replies += value.split(QStringLiteral("#-0-#"), Qt::SkipEmptyParts);
                continue;
            }
            if (!post.pcontent.isEmpty() && p.name == post.pcontent) {
                if (post.iscrlf)
                    value.replace(kCrLf, QStringLiteral("<%br%>"));
                if (separateField) {
                    content = finalized(value);
                } else {
                    // Parts that are empty are skipped, so "body#-0-#r1#-0-#r2" gives the content
                    // "body" and the replies ["r1", "r2"], while "#-0-#r1" makes "r1" the content.
                    QStringList pieces = value.split(QStringLiteral("#-0-#"), Qt::SkipEmptyParts);
                    content = pieces.isEmpty() ? QString() : pieces.takeFirst();
                    replies += pieces;
                }
                haveContent = true;
                params.append({p.name, QString()}); // keeps the parameter's place in the list
                continue;
            }
            params.append({p.name, value});
        }
        // A blank body fails here unless the post allows empty bodies; encodeParameter checks the
        // same rule again.
        if (haveContent && content.trimmed().isEmpty() && !post.emptybody) {
            failBlank(post.pcontent);
            HintCollectionLoginExpired(file);
            return false;
        }
        if (haveContent) {
            if (post.iscrlf)
                content.replace(QStringLiteral("<%br%>"), kCrLf);
            // Fills the empty placeholder kept for the content, or removes it when the content is
            // empty.
            for (qsizetype i = 0; i < params.size(); ++i) {
                if (params.at(i).first == post.pcontent && params.at(i).second.isEmpty()) {
                    if (content.isEmpty())
                        params.removeAt(i);
                    else
                        params[i].second = content;
                    break;
                }
            }
        }
    }

    LogLine(Pane::Post, QStringLiteral(">>发布参数项："), LogColour::Green);
    QList<QByteArray> body;
    for (const auto& [name, value] : params) {
        // Entries without a name are skipped; the first parameter that fails its rules stops the
        // whole publish.
        if (name.isEmpty())
            continue;
        if (!encodeParameter(file, name, value, body))
            return false;
    }
    LogBlankLine(Pane::Post);
    LogLine(Pane::Result, QStringLiteral(">>发布返回代码："), LogColour::Green);
    if (run.stop)
        return false;
    // The form is built before the beforePost hook runs, and the hook can stop the publish by
    // returning false.
    const QByteArray form = bodyText(body);
    if (file.beforePost && !file.beforePost(file))
        return false;
    NetworkContext net = m_ctx.net();
    const QByteArray postUrl = ToNarrow(post.URLpost);
    const HttpResult r = PostPage(net, postUrl, form, requestOptions(file, true, postUrl));
    // Records whether the request went unanswered, as opposed to failing with an answer.
    file.postUnanswered = !r.ok && r.unanswered;
    if (!m_certificate.Accepted(m_ctx.db, post, r.tls))
        return false;
    if (!r.ok) {
        if (runEnded(run))
            return false;
        red(withReplies ? QStringLiteral("错误：发布过程出现异常，请检查网络连接")
                        : QStringLiteral("错误：未接收到有效返回信息，请检查网络连接"));
        green(QStringLiteral("提示：1.请确认发布接口文件已经正确上传"));
        green(QStringLiteral(
            "提示：2.请确认网站程序版本与接口文件版本一致且网站程序未做其他修改，包括插件、补丁等"));
        green(QStringLiteral("提示：3.请确认发布规则-基本设置中的发布网址填写正确，能正常访问"));
        if (!withReplies)
            green(QStringLiteral("提示：4.请在系统-基本设置窗口设置适当的访问网络超时时间"));
        return false;
    }
    const QString answer = DecodeResponse(r.body);

    if (withReplies) {
        // With replies, "[ok]" means the article is done and no replies are sent. Only "[reply]"
        // leads on to the replies; any other answer fails.
        if (ContainsNoCase(answer, u"[ok]")) {
            black(QStringLiteral("状态：文章发布完成"));
            markAccepted(file);
            return true;
        }
        if (!ContainsNoCase(answer, u"[reply]")) {
            red(QStringLiteral("错误：未返回标准回复代码，不能回复"));
            green(QStringLiteral("提示：请查看信息栏-返回信息窗中的返回代码，了解更多信息"));
            return false;
        }
        // The article is marked accepted before any reply goes out, so a failing reply does not
        // undo it.
        markAccepted(file);
        if (replies.isEmpty()) {
            black(QStringLiteral("状态：本文无回复项"));
            return true;
        }
        // The account of the article is not used again for its replies.
        if (!accountLine.isEmpty()) {
            QString list = post.userlist;
            // The line is removed together with its CRLF when found that way; otherwise the bare
            // text is removed, which covers a last line with no trailing CRLF.
            const qsizetype at = IndexOfNoCase(list, accountLine + kCrLf);
            if (at >= 0)
                list.remove(at, accountLine.size() + 2);
            else if (const qsizetype last = IndexOfNoCase(list, accountLine); last >= 0)
                list.remove(last, accountLine.size());
            // post is file.post, so the shortened list stays on the article and limits the
            // accounts that sendReplies can pick.
            post.userlist = list;
        }
        return sendReplies(file, body, replies, answer);
    }

    // Without replies, PublishAccepted decides; the messages below tell a login post, a post with
    // no success code and a post with a success code apart.
    if (publish::PublishAccepted(post, answer)) {
        black(QStringLiteral("状态：文章发布完成"));
        markAccepted(file);
        return true;
    }
    if (post.isloginpost) {
        red(post.postokcode.isEmpty() ? QStringLiteral("错误：返回代码非空值，与成功特征码不符，发布失败")
                                      : QStringLiteral("错误：返回代码未包含成功特征码，发布失败"));
        green(QStringLiteral("提示：1.如果是使用接口发布，请检查是否错误的开启了发布规则-模拟发布功能"));
        green(QStringLiteral("提示：2.请对照信息栏-返回信息窗检查发布规则-模拟发布中的发布成功特征码设置"));
        HintPublishingLoginExpired(file);
    } else if (post.postokcode.isEmpty()) {
        red(QStringLiteral("错误：未返回标准成功代码，发布失败"));
        green(QStringLiteral("提示：请查看信息栏-返回信息窗内容获取更多信息"));
    } else {
        red(QStringLiteral("错误：返回代码未包含成功特征码，发布失败"));
        green(QStringLiteral("提示：1.请查看信息栏-返回信息窗内容获取更多信息"));
        green(QStringLiteral("提示：2.请检查发布规则-模拟发布中的发布成功特征码设置"));
    }
    return false;
}

bool EnginePublishingSteps::sendReplies(TRDataFile& file, QList<QByteArray>& body, const QStringList& replies,
                                        const QString& answer)
{
    const TRDataPost& post = file.post;
    RunState& run = m_ctx.run;
    // The reply instructions are the text between "[reply]" and "[/reply]" in the publish answer,
    // split at ';' with blank fields dropped.
    const QString block = MatchFirstGroup(QStringLiteral(R"(\[reply\]([\s\S]*?)\[\/reply\])"), answer, false);
    QStringList fields;
    for (const QString& f : block.split(u';', Qt::SkipEmptyParts)) {
        if (!TrimControl(f).isEmpty())
            fields.append(f);
    }
    if (fields.isEmpty()) {
        green(QStringLiteral("提示：返回信息无回复指令，不执行回复"));
        // With no instructions, the replies are not sent and false is returned, although the
        // article is already marked accepted.
        return false;
    }
    // The fields are appended as they are to the caller's encoded body, which every reply request
    // then reuses and changes in place.
    for (const QString& f : fields)
        body.append(ToNarrow(f));
    const QByteArray marker = ToNarrow(post.replyMarker);
    // The marker line is set to "0" first, then to each reply's number before that reply is sent.
    publish::SetLine(body, marker, "0");
    // The content name is encoded as EncodePair encodes names (trimmed unless the code page is 0),
    // so SetLine finds the content line that publish already wrote.
    const QByteArray contentName =
        post.codepage == 0 ? FormEncode(EncodeForTarget(false, 0, post.pcontent))
                           : FormEncode(EncodeForTarget(false, post.codepage, TrimControl(post.pcontent)));
    // k counts only replies that survive the blank checks. It is raised before the length rules,
    // so a reply skipped for length still uses up a number.
    int k = 0;
    NetworkContext net = m_ctx.net();
    for (QString piece : replies) {
        ProcessMessages();
        if (run.stop)
            return false;
        piece.replace(QStringLiteral("<%br%>"), kCrLf);
        // Blank replies are skipped both before and after translation and UBB conversion.
        if (TrimBlanks(piece).isEmpty())
            continue;
        bool translated = false;
        if (listed(post, post.pcontent)) {
            const QString source = piece;
            piece = translate(file, source);
            if (run.stop)
                return false;
            translated = true;
            LogBlankLine(Pane::Analysis);
            LogLine(Pane::Analysis, QStringLiteral(">>") + kContentWord + QStringLiteral("回复翻译结果："),
                    LogColour::Blue);
            LogLine(Pane::Analysis, piece);
            LogBlankLine(Pane::Analysis);
            // An empty translation ends all remaining replies with false.
            if (piece.isEmpty()) {
                red(QStringLiteral("错误：") + kContentWord + QStringLiteral("翻译失败"));
                return false;
            }
        }
        if (post.isubb)
            piece = TrimControl(HtmlToUbb(piece));
        if (TrimBlanks(piece).isEmpty())
            continue;
        ++k;
        publish::SetLine(body, marker, QByteArray::number(k));
        LogLine(Pane::Post, QStringLiteral(">>回复参数项："), LogColour::Blue);
        LogLine(Pane::Post, post.replyMarker + u'=' + QString::number(k));
        LogLine(Pane::Post, post.pcontent + u'=' + finalized(piece));
        const QString kText = QString::number(k);
        // Without cut, a reply outside the range is skipped with a green status line and the next
        // reply goes on. With cut, only a short reply is skipped, and a long one is cut to len_c_l
        // characters.
        if (!post.iscut) {
            if (TrimControl(piece).size() < post.Len_c_s || piece.size() > post.len_c_l) {
                green(QStringLiteral("状态：第") + kText + QStringLiteral("次回复的") + kContentWord +
                      QStringLiteral("字数大于或小于发布设置"));
                continue;
            }
        } else {
            if (TrimControl(piece).size() < post.Len_c_s) {
                green(QStringLiteral("状态：第") + kText + QStringLiteral("次回复的") + kContentWord +
                      QStringLiteral("字数小于发布设置"));
                continue;
            }
            piece = piece.left(std::max(0, post.len_c_l));
        }
        // Unless accountmod is set, each reply draws a random account from the list. The pair is
        // encoded and split at its first '=', so the lines are matched by their encoded names.
        if (!post.accountmod && !post.puser.isEmpty() && !post.ppsw.isEmpty() && !post.userlist.isEmpty()) {
            const QStringList pieces = accountPieces(pickAccount(post.userlist));
            if (pieces.size() == 2) {
                LogLine(Pane::Post, post.puser + u'=' + pieces.at(0));
                LogLine(Pane::Post, post.ppsw + u'=' + pieces.at(1));
                for (const auto& [name, value] :
                     {std::pair{post.puser, pieces.at(0)}, std::pair{post.ppsw, pieces.at(1)}}) {
                    const QByteArray pair = publish::EncodePair(post.codepage, name, value, false);
                    const qsizetype eq = pair.indexOf('=');
                    publish::SetLine(body, pair.left(eq), pair.mid(eq + 1));
                }
            }
        }
        const QByteArray encoded =
            publish::EncodePair(post.codepage, post.pcontent, finalized(piece), translated);
        // Only the value part of the encoded pair goes into the content line.
        publish::SetLine(body, contentName, encoded.mid(encoded.indexOf('=') + 1));
        for (const QString& f : fields)
            LogLine(Pane::Post, f);
        LogBlankLine(Pane::Post);
        const QByteArray replyUrl = ToNarrow(post.URLreply);
        // The requests go out one at a time with the same body, changed for each reply; network
        // and certificate failures end all remaining replies.
        const HttpResult r = PostPage(net, replyUrl, bodyText(body), requestOptions(file, true, replyUrl));
        if (!m_certificate.Accepted(m_ctx.db, file.post, r.tls))
            return false;
        if (!r.ok) {
            if (runEnded(run))
                return false;
            red(QStringLiteral("错误：未接收到有效返回信息，请检查网络连接"));
            green(QStringLiteral("提示：1.请确认回复接口文件已经正确上传"));
            green(QStringLiteral(
                "提示：2.请确认网站程序版本与接口文件版本一致且网站程序未做其他修改，包括插件、补丁等"));
            green(QStringLiteral("提示：3.请确认发布规则-基本设置中的回复网址填写正确，能正常访问"));
            green(QStringLiteral("提示：4.请在系统-基本设置中设置适当的访问网络超时时间"));
            return false;
        }
        LogLine(Pane::Result, QStringLiteral(">>回复返回代码："), LogColour::Green);
        const QString replyAnswer = DecodeResponse(r.body);
        // A reply answer counts as success on a leading '1', "[ok]" or "[reply]". Otherwise a
        // warning is written and the next reply goes on; an answer holding the configured success
        // code goes on without a warning.
        if (replyAnswer.startsWith(u'1') || ContainsNoCase(replyAnswer, u"[ok]") ||
            ContainsNoCase(replyAnswer, u"[reply]"))
            continue;
        if (post.postokcode.isEmpty())
            LogLine(Pane::Info, QStringLiteral("警告：未返回标准成功代码，回复失败"), LogColour::Purple);
        else if (!ContainsNoCase(replyAnswer, post.postokcode))
            LogLine(Pane::Info, QStringLiteral("警告：返回代码未包含成功特征码，回复失败"),
                    LogColour::Purple);
    }
    // The article is reported complete even when some replies were skipped or only warned.
    black(QStringLiteral("状态：文章发布完成"));
    return true;
}

} // namespace mossgrove

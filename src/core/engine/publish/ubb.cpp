/*
 * Converts HTML to forum UBB code in one fixed sequence of passes. HtmlToUbb first drops scripts,
 * styles, comments and some double-quoted attributes. Pattern passes then rewrite tables,
 * headings, images, anchors, quotes and lists, using replaceTags where attributes must be read
 * into the tag. After that, convertTagPairs walks each inline or block element name from the
 * outermost pair inward. It hands every pair to handle, which calls convertTagPairs again on the
 * inner text. Whatever markup is left is then stripped, and four entities are decoded.
 */
#include "engine/publish/ubb.h"

#include "rules/codepage.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

namespace mossgrove {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

enum class Handler
{
    Simple,
    Link,
    Font,
    Block
};

QString replaceAll(const QString& text, const QString& pattern, const QString& replacement)
{
    return RegexReplace(text, pattern, replacement, true, true);
}

// Group g of the first match, empty when there is none or the group did not take part.
QString firstGroup(const QString& pattern, const QString& subject, int g)
{
    const Tregarray m = MatchAllGroups(pattern, subject, false);
    if (m.isEmpty() || m.first().size() <= g)
        return {};
    return m.first().at(g);
}

// Only A–Z change, so the lowered copy keeps the same length. Each index found in it therefore
// points at the same character in the original text, which convertTagPairs relies on.
QString asciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

bool isBlank(const QString& text)
{
    return TrimControl(text).isEmpty();
}

// Every occurrence of the tags a pattern finds, replaced by what the handler makes of it.
template <typename F> QString replaceTags(const QString& text, const QString& pattern, F&& make)
{
    // m.first() is the whole matched tag and m.at(1) its attribute group. Each whole tag text is
    // replaced case-insensitively by what make builds from the groups.
    QString out = text;
    for (const QStringList& m : MatchAllGroups(pattern, text, true)) {
        if (m.size() < 2 || m.first().isEmpty())
            continue;
        out = ReplaceNoCase(out, m.first(), make(m));
    }
    return out;
}

const QString kE6 = QStringLiteral(R"(width=(["']?)(\d{1,4}%?)(\1))");
const QString kE7 = QStringLiteral(
    R"((?:background|background-color|bgcolor)[:=]\s*(["']?)((rgb\(\d{1,3}%?,\s*\d{1,3}%?,\s*\d{1,3}%?\))|(#[0-9a-fA-F]{3,6})|([a-zA-Z]{1,20}))(\1))");

// Group 2 of kE7 is the whole colour alternative. For example, ` width="80%" bgcolor="#fff"` gives
// "[table=80%,#fff]", `bgcolor=red` alone gives "[table=98%,red]", and `width=600` alone gives
// "[table=600]".
QString tableTag(const QString& attrs)
{
    QString width = firstGroup(kE6, attrs, 2);
    const QString background = firstGroup(kE7, attrs, 2);
    if (!background.isEmpty() && width.isEmpty())
        width = QStringLiteral("98%");
    if (!background.isEmpty())
        return QStringLiteral("[table=") + width + u',' + background + u']';
    if (!width.isEmpty())
        return QStringLiteral("[table=") + width + u']';
    return QStringLiteral("[table]");
}

// Missing spans count as 1. A width other than "0" or "100%" forces the three-value form:
// `colspan=2 width=50%` gives "[td=2,1,50%]", `colspan=2` alone gives "[td=2,1]", and plain cells
// give "[td]".
QString cellTag(const QString& attrs)
{
    QString colspan = firstGroup(QStringLiteral(R"(colspan=(["']?)(\d{1,2})(\1))"), attrs, 2);
    QString rowspan = firstGroup(QStringLiteral(R"(rowspan=(["']?)(\d{1,2})(\1))"), attrs, 2);
    if (colspan.isEmpty())
        colspan = QStringLiteral("1");
    if (rowspan.isEmpty())
        rowspan = QStringLiteral("1");
    const QString width = firstGroup(kE6, attrs, 2);
    if (!width.isEmpty() && width != QLatin1String("0") && width != QLatin1String("100%"))
        return QStringLiteral("[td=%1,%2,%3]").arg(colspan, rowspan, width);
    if (colspan != QLatin1String("1") || rowspan != QLatin1String("1"))
        return QStringLiteral("[td=%1,%2]").arg(colspan, rowspan);
    return QStringLiteral("[td]");
}

// Empty or non-numeric text fails the conversion, so a missing or "0" dimension drops the sized
// image form.
bool positiveInteger(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    return ok && v > 0;
}

// The whole tag is passed in, not just its attributes, so an unquoted src at the end of the tag
// still ends at ">". CSS pixel sizes win; the attributes fill in only the missing one. An empty
// src returns empty, which removes the tag.
QString imageTag(const QString& tag)
{
    const QString src = firstGroup(QStringLiteral(R"(src=(["']?)([\s\S]+?)(\1)(\s|/>|>))"), tag, 2);
    if (src.isEmpty())
        return {};
    QString width = firstGroup(QStringLiteral(R"(width\s?:\s?(\d{1,4})px)"), tag, 1);
    QString height = firstGroup(QStringLiteral(R"(height\s?:\s?(\d{1,4})px)"), tag, 1);
    if (width.isEmpty() || height.isEmpty()) {
        if (width.isEmpty())
            width = firstGroup(QStringLiteral(R"(width=(["']?)(\d+)(\1))"), tag, 2);
        if (height.isEmpty())
            height = firstGroup(QStringLiteral(R"(height=(["']?)(\d+)(\1))"), tag, 2);
    }
    if (positiveInteger(width) && positiveInteger(height))
        return QStringLiteral("[img=%1,%2]").arg(width, height) + src + QStringLiteral("[/img]");
    return QStringLiteral("[img]") + src + QStringLiteral("[/img]");
}

// With hasValue, group 1 of the pattern becomes the tag value; otherwise the tag is bare.
struct StyleRule
{
    const char* name;
    const char* pattern;
    bool hasValue;
};

// The order here is the nesting order: the first rule that matches ends up outermost. The color
// pattern is anchored at the start of the style value, so it does not catch background-color.
const StyleRule kStyleRules[] = {
    {"align", R"(text-align:\s*(left|center|right);?)", true},
    {"float", R"(float:\s*(left|right);?)", true},
    {"color", R"(^(?:\s|)color:\s*([^;]+);?)", true},
    {"font", R"(font-family:\s*([^;]+);?)", true},
    {"size", R"(font-size:\s*(\d+(\.\d+)?(px|pt|in|cm|mm|pc|em|ex|%|));?)", true},
    {"b", R"(font-weight:\s*(bold);?)", false},
    {"i", R"(font-style:\s*(italic);?)", false},
    {"u", R"(text-decoration:\s*(underline);?)", false},
};

// Each rule appends its opening tag to prefix and puts its closing tag in front of suffix. For
// example, "text-align:center;font-weight:bold" gives prefix "[align=center][b]" and suffix
// "[/b][/align]". Double-quoted style attributes after a space were already removed by HtmlToUbb,
// so only the remaining forms reach here.
void styleToUbb(const QString& options, QString& prefix, QString& suffix)
{
    const QString style = ubb::OptionValueByPattern(QStringLiteral("style"), options);
    if (style.isEmpty())
        return;
    for (const StyleRule& rule : kStyleRules) {
        const Tregarray m = MatchAllGroups(QString::fromLatin1(rule.pattern), style, false);
        if (m.isEmpty())
            continue;
        const QString name = QString::fromLatin1(rule.name);
        if (rule.hasValue)
            prefix += u'[' + name + u'=' + (m.first().size() > 1 ? m.first().at(1) : QString()) + u']';
        else
            prefix += u'[' + name + u']';
        suffix = QStringLiteral("[/") + name + u']' + suffix;
    }
}

QString convertTagPairs(const QString& tag, QString text, Handler handler, const QString& ubbName);

QString handle(Handler handler, const QString& tag, const QString& options, const QString& inner,
               const QString& ubbName)
{
    // Every branch converts the inner text again with the same tag, so nested elements of the same
    // name are handled recursively.
    switch (handler) {
    case Handler::Simple:
        // An element with only blanks or control characters inside disappears completely.
        if (isBlank(inner))
            return {};
        return u'[' + ubbName + u']' + convertTagPairs(tag, inner, handler, ubbName) + QStringLiteral("[/") +
               ubbName + u']';
    case Handler::Link: {
        if (isBlank(inner))
            return {};
        const QString href = ubb::OptionValueByPattern(QStringLiteral("href"), options);
        const QString converted = TrimControl(convertTagPairs(tag, inner, handler, ubbName));
        // A javascript: link keeps only its converted text.
        if (href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
            return converted;
        if (href.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            return QStringLiteral("[email=") + href.mid(7) + u']' + converted + QStringLiteral("[/email]");
        return QStringLiteral("[url=") + href + u']' + converted + QStringLiteral("[/url]");
    }
    case Handler::Font: {
        QString prefix, suffix;
        // Values are read by position. The prefix opens font, size, color in that order and the
        // suffix closes them in reverse, followed by any style-derived tags.
        const std::pair<const char*, const char*> attrs[] = {
            {"face=", "font"}, {"size=", "size"}, {"color=", "color"}};
        for (const auto& [option, name] : attrs) {
            const QString v = ubb::OptionValueByPosition(QString::fromLatin1(option), options);
            if (v.isEmpty())
                continue;
            prefix += u'[' + QString::fromLatin1(name) + u'=' + v + u']';
            suffix = QStringLiteral("[/") + QString::fromLatin1(name) + u']' + suffix;
        }
        styleToUbb(options, prefix, suffix);
        return prefix + convertTagPairs(tag, inner, handler, ubbName) + suffix;
    }
    case Handler::Block: {
        // An empty block still leaves a line break behind.
        if (isBlank(inner))
            return kCrLf;
        QString prefix, suffix;
        styleToUbb(options, prefix, suffix);
        // Only div and p take an align attribute or an added trailing CRLF. A span gets only its
        // style conversion.
        if (tag == QLatin1String("div") || tag == QLatin1String("p")) {
            const QString align = ubb::OptionValueByPattern(QStringLiteral("align"), options);
            if (align == QLatin1String("left") || align == QLatin1String("center") ||
                align == QLatin1String("right")) {
                prefix = QStringLiteral("[align=") + align + u']' + prefix;
                suffix += QStringLiteral("[/align]");
            } else {
                suffix += kCrLf;
            }
        }
        return prefix + convertTagPairs(tag, inner, handler, ubbName) + suffix;
    }
    }
    // Reached only for a value outside the four handlers.
    return inner;
}

QString convertTagPairs(const QString& tag, QString text, Handler handler, const QString& ubbName)
{
    const QString open = u'<' + asciiLower(tag);
    const QString close = QStringLiteral("</") + asciiLower(tag) + u'>';
    qsizetype from = 0;
    for (;;) {
        // The lowered copy is rebuilt on every pass because the previous replacement changed text.
        const QString lower = asciiLower(text);
        const qsizetype lt = lower.indexOf(open, from);
        if (lt < 0)
            break;
        // The end of the opening tag, skipping '>' inside quoted attribute values.
        qsizetype gt = -1;
        qsizetype nameEnd = -1;
        QChar quote;
        for (qsizetype i = lt + 1; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'"' || c == u'\'') {
                quote = c;
                continue;
            }
            // The first '=' or space outside quotes ends the element name. This lets "<b" skip
            // "<br>" or "<blockquote" in the name check below.
            if (nameEnd < 0 && (c == u'=' || c == u' '))
                nameEnd = i;
            if (c == u'>') {
                gt = i;
                break;
            }
        }
        if (gt < 0)
            break;
        if (nameEnd < 0)
            nameEnd = gt;
        if (lower.mid(lt + 1, nameEnd - lt - 1) != asciiLower(tag)) {
            from = gt + 1;
            continue;
        }
        // The raw attribute text between the name and '>', for example ` href="x"` for `<a
        // href="x">`.
        const QString options = text.mid(lt + open.size(), gt - lt - open.size());
        qsizetype end = lower.indexOf(close, gt + 1);
        // Without any closing tag after this opening tag, conversion of this name stops here and
        // the rest is left for the final tag strip.
        if (end < 0)
            break;
        // Nested elements of the same name push the closing tag further out.
        qsizetype scan = gt + 1;
        bool unmatched = false;
        // For "<b>1<b>2</b>3</b>", the first "</b>" follows the inner "<b>", so end moves to the
        // second "</b>" and the whole outer pair is converted at once.
        for (;;) {
            const qsizetype inner = lower.indexOf(open, scan);
            if (inner < 0 || inner >= end)
                break;
            scan = inner + open.size();
            end = lower.indexOf(close, end + close.size());
            if (end < 0) {
                unmatched = true;
                break;
            }
        }
        // An opening tag with too few closing tags is skipped, and the search goes on after it.
        if (unmatched) {
            from = gt + 1;
            continue;
        }
        const QString inner = text.mid(gt + 1, end - gt - 1);
        const QString output = handle(handler, asciiLower(tag), options, inner, ubbName);
        text.replace(lt, end + close.size() - lt, output);
        // Scanning resumes after the output, which was already converted recursively, so it is not
        // processed twice.
        from = lt + output.size();
    }
    return text;
}

} // namespace

namespace ubb {

QString OptionValueByPattern(const QString& name, const QString& options)
{
    // The name is put into the regex as it is. The value runs to the next quote, '>' or the end of
    // the options, so `align="center" x=1` gives "center", but an unquoted value runs on to the
    // end.
    return firstGroup(name + QStringLiteral(R"((\s+?)?\=(\s+?)?[\"']?([\s\S]+?)([\"']|$|>))"), options, 3);
}

QString OptionValueByPosition(const QString& option, const QString& options)
{
    // The option includes its "=", such as "size=", and is found case-insensitively.
    const qsizetype at = IndexOfNoCase(options, option);
    if (at < 0)
        return {};
    const qsizetype after = at + option.size();
    const QChar next = after < options.size() ? options.at(after) : QChar();
    const bool quoted = next == u'"' || next == u'\'';
    // A quoted value ends at the same quote, and an unquoted one at the next space. So
    // `face="Arial Black" size=3` gives "Arial Black" for "face=" and "3" for "size=".
    const QChar endMark = quoted ? next : QChar(u' ');
    const qsizetype start = quoted ? after + 1 : after;
    const qsizetype end = options.indexOf(endMark, after + 1);
    const QString value = end >= 0 ? options.mid(start, end - start) : options.mid(start);
    return TrimControl(value);
}

} // namespace ubb

QString HtmlToUbb(const QString& html)
{
    // Texts of at most two narrow bytes, or without any '<', are returned unchanged.
    if (ToNarrow(html).size() <= 2 || !html.contains(u'<'))
        return html;
    QString t = html;
    for (const char* p :
         {R"(<style[\s\S]*?<\/style>)", R"(<script[\s\S]*?<\/script>)", R"(<noscript[\s\S]*?<\/noscript>)",
          R"(<select[\s\S]*?<\/select>)", R"(<object[\s\S]*?<\/object>)", R"(<!--[\s\S]*?-->)",
          R"( on[a-zA-Z]{3,16}\s*?=\s*?"[\s\S]*?")", R"( style\s*?=\s*?"[\s\S]*?")",
          R"( class\s*?=\s*?"[\s\S]*?")"})
        t = replaceAll(t, QString::fromLatin1(p), {});
    // These character and named references all become a plain space before trimming.
    t = replaceAll(t, QStringLiteral(R"(&((#(32|127|160|173))|shy|nbsp);)"), QStringLiteral(" "));
    t = TrimControl(t);
    t = replaceAll(t, QStringLiteral(R"(<br[^\>]*>)"), kCrLf);
    // Each "<p" gets a line break in front, so paragraphs start on a new line.
    t = replaceAll(t, QStringLiteral("(<p)"), QStringLiteral("\r\n$1"));

    // Tables.
    t = replaceTags(t, QStringLiteral(R"(<table([^>]*(width|background|background-color|bgcolor)[^>]*)>)"),
                    [](const QStringList& m) { return tableTag(m.at(1)); });
    // The generic pass runs after the attribute-reading pass above; otherwise width and colour
    // would be lost.
    t = replaceAll(t, QStringLiteral(R"(<table[^>]*>)"), QStringLiteral("[table]"));
    t = replaceAll(
        t,
        QStringLiteral(
            R"(<tr[^>]*(?:background|background-color|bgcolor)[:=]\s*(["']?)([\(\)%,#\w]+)(\1)[^>]*>)"),
        QStringLiteral("[tr=$2]"));
    t = replaceAll(t, QStringLiteral(R"(<tr[^>]*>)"), QStringLiteral("[tr]"));
    // The cell tags are kept while the aligned content is wrapped, so the cell passes below still
    // see them.
    t = replaceAll(t,
                   QStringLiteral(R"((<t[dh]([^>]*(left|center|right)[^>]*)>)\s*([\s\S]+?)\s*(<\/t[dh]>))"),
                   QStringLiteral("$1[align=$3]$4[/align]$5"));
    t = replaceTags(t, QStringLiteral(R"(<t[dh]([^>]*(width|colspan|rowspan)[^>]*)>)"),
                    [](const QStringList& m) { return cellTag(m.at(1)); });
    t = replaceAll(t, QStringLiteral(R"(<t[dh][^>]*>)"), QStringLiteral("[td]"));
    t = replaceAll(t, QStringLiteral(R"(<\/t[dh]>)"), QStringLiteral("[/td]"));
    t = replaceAll(t, QStringLiteral(R"(<\/tr>)"), QStringLiteral("[/tr]"));
    t = replaceAll(t, QStringLiteral(R"(<\/table>)"), QStringLiteral("[/table]"));

    // The heading level becomes the size value, and \1 makes the closing tag match the same level,
    // so h2 gives "[size=2]".
    t = replaceAll(t, QStringLiteral(R"(<h([0-9]+)[^>]*>([\s\S]*)<\/h\1>)"),
                   QStringLiteral("[size=$1]$2[/size]\r\n"));
    t = replaceAll(t, QStringLiteral(R"(<hr[^>]*>)"), QStringLiteral("[hr]"));
    t = replaceTags(t, QStringLiteral(R"(<img([^>]*src[^>]*)>)"),
                    [](const QStringList& m) { return imageTag(m.at(0)); });
    // Named anchors are targets, not links, so only their text stays.
    t = replaceAll(t, QStringLiteral(R"(<a\s+?name=(["']?)(.+?)(\1)[\s\S]*?>([\s\S]*?)<\/a>)"),
                   QStringLiteral("$4"));
    t = replaceAll(
        t,
        QStringLiteral(
            R"(<div[^>]*quote[^>]*><blockquote>([\s\S]*?)<\/blockquote><\/div>([\s\S]*?)(<br[^>]*>)?)"),
        QStringLiteral("[quote]$1[/quote]"));
    t = replaceAll(
        t,
        QStringLiteral(
            R"(<div[^>]*blockcode[^>]*><blockquote>([\s\S]*?)<\/blockquote><\/div>([\s\S]*?)(<br[^>]*>)?)"),
        QStringLiteral("[code]$1[/code]"));
    t = replaceAll(t, QStringLiteral(R"(<ol[^>]*>([\s\S]*?)<\/ol>)"), QStringLiteral("[list]$1[/list]"));
    t = replaceAll(t, QStringLiteral(R"(<ul[^>]*>([\s\S]*?)<\/ul>)"), QStringLiteral("[list]$1[/list]"));
    t = replaceAll(t, QStringLiteral(R"(<li[^>]*>([\s\S]*?)<\/li>)"), QStringLiteral("[*]$1"));

    // Inline names come before div, p and span, so styles and links inside blocks are converted
    // before their enclosing blocks.
    const struct
    {
        const char* tag;
        Handler handler;
        const char* name;
    } pairs[] = {{"b", Handler::Simple, "b"},
                 {"strong", Handler::Simple, "b"},
                 {"i", Handler::Simple, "i"},
                 {"em", Handler::Simple, "i"},
                 {"u", Handler::Simple, "u"},
                 {"strike", Handler::Simple, "s"},
                 {"a", Handler::Link, "url"},
                 {"font", Handler::Font, "font"},
                 {"blockquote", Handler::Simple, "indent"},
                 {"div", Handler::Block, ""},
                 {"p", Handler::Block, ""},
                 {"span", Handler::Block, ""}};
    for (const auto& p : pairs)
        t = convertTagPairs(QString::fromLatin1(p.tag), t, p.handler, QString::fromLatin1(p.name));

    // Anything still tag-shaped is dropped before the entities are decoded. Decoding afterwards
    // means a decoded "<" cannot be taken for a tag.
    t = replaceAll(t, QStringLiteral(R"(<[\/\!]*?[^<>]*?>)"), {});
    t.replace(QLatin1String("&amp;"), QLatin1String("&"));
    t.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    t.replace(QLatin1String("&lt;"), QLatin1String("<"));
    t.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return t;
}

} // namespace mossgrove

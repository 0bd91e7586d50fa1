#include "net/urlops.h"

#include "base/messagepump.h"
#include "net/netcodecs.h"
#include "rules/codepage.h"
#include "rules/regex.h"

#include <QByteArrayList>
#include <QString>
#include <algorithm>
#include <array>

namespace mossgrove {

namespace {

bool isAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A scheme in the general sense ("mailto:", "data:", "javascript:"), with or without "//".
bool hasAnyScheme(const QByteArray& link)
{
    if (link.isEmpty() || !isLetter(link[0]))
        return false;
    for (qsizetype i = 1; i < link.size(); ++i) {
        const char c = link[i];
        if (c == ':')
            return true;
        if (!isAlnum(c) && c != '+' && c != '.' && c != '-')
            return false;
    }
    return false;
}

// Drive letter, colon, "/" (after tidying), not followed by a second "/".
bool isTidyDrivePath(const QByteArray& t)
{
    return t.size() >= 3 && isLetter(t[0]) && t[1] == ':' && t[2] == '/' && (t.size() == 3 || t[3] != '/');
}

bool isAbsoluteLocalPath(const QByteArray& t)
{
    return t.startsWith('/') && !t.startsWith("//");
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Standard form decoding. A malformed escape leaves the text counted as unchanged.
bool formDecodeChanges(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
                return false;
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += (c == '+') ? ' ' : c;
        }
    }
    return out != text;
}

// The printable marks a URL always carries as %XX ('+' depends on where it stands).
bool alwaysPercentEncoded(uchar c)
{
    switch (c) {
    case '"':
    case '#':
    case '%':
    case '*':
    case '<':
    case '>':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}

QByteArray percentEncode(const QByteArray& bytes, bool keepPlus)
{
    static const char* digits = "0123456789abcdef";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        const bool encode = c <= 0x20 || c >= 0x80 || alwaysPercentEncoded(c) || (c == '+' && !keepPlus);
        if (encode) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

QByteArray toUtf8(const QByteArray& narrow)
{
    return ToWide(narrow).toUtf8();
}

// "&" and "&amp;" both separate items; empty items are dropped.
QList<QByteArray> splitQueryItems(QByteArray query)
{
    query.replace("&", "&amp;");
    QList<QByteArray> items;
    qsizetype start = 0;
    while (start <= query.size()) {
        qsizetype at = query.indexOf("&amp;", start);
        const QByteArray piece = query.mid(start, (at < 0 ? query.size() : at) - start);
        if (!piece.isEmpty())
            items.append(piece);
        if (at < 0)
            break;
        start = at + 5;
    }
    return items;
}

} // namespace

bool HasSchemePrefix(const QByteArray& url)
{
    qsizetype i = 0;
    while (i < url.size() && isAlnum(url[i]))
        ++i;
    return i > 0 && QByteArrayView(url).sliced(i).startsWith("://");
}

bool IsDrivePath(const QByteArray& url)
{
    // ^[a-zA-Z]:(/|\\)[^/\\]?
    return url.size() >= 3 && isLetter(url[0]) && url[1] == ':' && (url[2] == '/' || url[2] == '\\') &&
           (url.size() == 3 || (url[3] != '/' && url[3] != '\\'));
}

bool IsLocalPath(const QByteArray& url)
{
    return IsDrivePath(url) || isAbsoluteLocalPath(url);
}

namespace {

bool hasFilePrefix(const QByteArray& text)
{
    return text.size() >= 5 && qstrnicmp(text.constData(), "file:", 5) == 0;
}

} // namespace

bool IsSettledLink(const QByteArray& link)
{
    return HasSchemePrefix(link) && !hasFilePrefix(link) && !link.contains('&') && !link.contains('\\');
}

QByteArray TidyUrl(const QByteArray& text)
{
    if (text.isEmpty())
        return {};
    // Most links need nothing: without a reference, a backslash or a file: prefix every
    // step below leaves the text as it is (a list page tidies thousands of links).
    if (!hasFilePrefix(text) && !text.contains('&') && !text.contains('\\'))
        return text;
    QByteArray t = netcodecs::DecodeCharacterReferences(text);
    t.replace("\\/", "/");
    t.replace("/\\", "/");
    const qsizetype q = t.indexOf('?');
    QByteArray head = q < 0 ? t : t.left(q + 1);
    const QByteArray tail = q < 0 ? QByteArray() : t.mid(q + 1);
    head.replace('\\', '/');
    // file:// URLs name local sources: file://localhost/x and file:///x are the path /x,
    // and a drive path behind them (file:///C:/a.htm) stays a drive path.
    bool wasFile = false;
    if (head.startsWith("file://localhost/")) {
        head.remove(0, 16);
        wasFile = true;
    } else if (head.size() >= 8 && head.left(8).compare("file:///", Qt::CaseInsensitive) == 0) {
        head.remove(0, 7);
        wasFile = true;
    }
    if (wasFile && head.size() >= 4 && isLetter(head[1]) && head[2] == ':' && head[3] == '/')
        head.remove(0, 1);
    return head + tail;
}

QByteArray SiteRoot(const QByteArray& url)
{
    const QByteArray t = TidyUrl(url);
    if (isTidyDrivePath(t))
        return t.left(2);
    if (isAbsoluteLocalPath(t))
        return {};
    const QByteArray u = HasSchemePrefix(url) ? url : "http://" + url;
    QByteArray root;
    ForEachMatch(QByteArrayLiteral("([a-zA-Z0-9]+:\\/\\/[^/]+)"), u, false, [&](const RegexMatch& m) {
        root = m.group(1);
        return false;
    });
    return netcodecs::TrimBytes(root);
}

QByteArray UrlDirectory(const QByteArray& url)
{
    const QByteArray t = TidyUrl(url);
    QByteArray u;
    if (isTidyDrivePath(t) || isAbsoluteLocalPath(t))
        u = t;
    else
        u = HasSchemePrefix(url) ? url : "http://" + url;
    const qsizetype slash = u.lastIndexOf('/');
    return slash < 0 ? u : u.left(slash + 1);
}

QByteArray ResolveUrl(const QByteArray& link, const QByteArray& base)
{
    return UrlResolver(base).resolve(link);
}

namespace {

// head followed by tail in a buffer of exactly their size: a list page joins thousands.
QByteArray joined(const QByteArray& head, const QByteArray& tail)
{
    QByteArray out(head.size() + tail.size(), Qt::Uninitialized);
    std::copy_n(tail.constData(), tail.size(), std::copy_n(head.constData(), head.size(), out.data()));
    return out;
}

} // namespace

QByteArray UrlResolver::prefixFor(const QByteArray& link) const
{
    // A protocol-relative link keeps the page's scheme.
    if (link.startsWith("//")) {
        if (!m_scheme) {
            const qsizetype sep = m_base.indexOf("://");
            m_scheme = (HasSchemePrefix(m_base) ? m_base.left(sep) : QByteArrayLiteral("http")) + ":";
        }
        return *m_scheme;
    }
    if (link.startsWith('/')) {
        if (!m_root)
            m_root = SiteRoot(m_base);
        return *m_root;
    }
    // Absolute links, drive paths and links of other schemes (mailto:, data:,
    // javascript: ...) are not paths below the page.
    if (HasSchemePrefix(link) || IsDrivePath(link) || hasAnyScheme(link))
        return {};
    if (!m_directory)
        m_directory = UrlDirectory(m_base);
    return *m_directory;
}

QByteArray UrlResolver::resolve(const QByteArray& link) const
{
    const QByteArray prefix = prefixFor(link);
    return prefix.isEmpty() ? link : joined(prefix, link);
}

QByteArray StripFragment(const QByteArray& url)
{
    const qsizetype at = url.indexOf('#');
    return at < 0 ? url : url.left(at);
}

QByteArray NormalizeUrlPath(const QByteArray& url)
{
    const qsizetype q = url.indexOf('?');
    QByteArray rest = q < 0 ? url : url.left(q);
    const QByteArray query = q < 0 ? QByteArray() : url.mid(q);
    rest.replace('\\', '/');
    QByteArray prefix;
    const qsizetype sep = rest.indexOf("://");
    if (sep >= 0) {
        prefix = rest.left(sep + 3);
        rest = rest.mid(sep + 3);
    }
    const qsizetype hostEnd = rest.indexOf('/');
    while (rest.contains("/.")) {
        if (hostEnd >= 0 && rest.indexOf("/./") == hostEnd) {
            rest.remove(hostEnd + 1, 2);
            continue;
        }
        if (hostEnd >= 0 && rest.indexOf("/../") == hostEnd) {
            // ".." above the root is dropped.
            rest.remove(hostEnd + 1, 3);
            continue;
        }
        const qsizetype d = rest.indexOf("/.");
        if (rest.mid(d, 4) == "/../") {
            const qsizetype segmentStart = d > 0 ? rest.lastIndexOf('/', d - 1) : -1;
            rest = rest.left(segmentStart + 1) + rest.mid(d + 4);
        } else if (rest.mid(d, 3) == "/./") {
            rest = rest.left(d + 1) + rest.mid(d + 3);
        } else {
            break; // a name that merely starts with a dot
        }
    }
    return prefix + rest + query;
}

QByteArray PercentEncodePath(const QByteArray& bytes)
{
    return percentEncode(bytes, false);
}

QByteArray PercentEncodeQuery(const QByteArray& bytes)
{
    return percentEncode(bytes, true);
}

namespace {

// Whether EncodeUrl would give the URL back unchanged, told by one pass: printable ASCII
// that no step encodes or decodes (no '%', '+' or other escaped mark), and a query, if
// any, of non-empty '&'-separated items (empty items and a bare '?' are dropped).
bool alreadyEncoded(const QByteArray& url)
{
    const qsizetype q = url.indexOf('?');
    for (qsizetype i = 0; i < url.size(); ++i) {
        const uchar c = uchar(url[i]);
        if (c <= 0x20 || c >= 0x7F || c == '+' || alwaysPercentEncoded(c))
            return false;
        switch (c) {
        case '&':
            // An empty item: at the start of the query, at its end or between two '&'.
            if (q >= 0 && i > q && (i == q + 1 || i + 1 == url.size() || url[i + 1] == '&'))
                return false;
            break;
        default:
            break;
        }
    }
    return q < 0 || q + 1 < url.size();
}

} // namespace

QByteArray EncodeUrl(const QByteArray& url, int codePage)
{
    if (alreadyEncoded(url))
        return url;
    const qsizetype q = url.indexOf('?');
    QByteArray head = q < 0 ? url : url.left(q);
    const QByteArray query = q < 0 ? QByteArray() : url.mid(q);
    QByteArray prefix;
    const qsizetype sep = head.indexOf("://");
    if (sep >= 0) {
        prefix = head.left(sep + 3);
        head = head.mid(sep + 3);
    }
    // Whatever decodes to something else was encoded already and is left alone.
    if (!formDecodeChanges(head))
        head = PercentEncodePath(toUtf8(head));

    auto encodeValue = [codePage](const QByteArray& v) {
        return PercentEncodeQuery(codePage == 1 ? toUtf8(v) : v);
    };
    QByteArrayList rebuilt;
    if (query.size() > 1) {
        for (const QByteArray& item : splitQueryItems(query.mid(1))) {
            const qsizetype eq = item.indexOf('=');
            if (eq > 0) {
                const QByteArray name = item.left(eq);
                const QByteArray value = item.mid(eq + 1);
                if (formDecodeChanges(name) || formDecodeChanges(value))
                    rebuilt.append(item);
                else
                    rebuilt.append(encodeValue(name) + "=" + encodeValue(value));
            } else {
                const QByteArray trimmed = netcodecs::TrimBytes(item);
                if (trimmed.isEmpty())
                    continue;
                rebuilt.append(formDecodeChanges(trimmed) ? trimmed : encodeValue(trimmed));
            }
        }
    }
    QByteArray result = prefix + head;
    if (!rebuilt.isEmpty())
        result += "?" + rebuilt.join('&');
    return result;
}

QByteArray UrlQuery(const QByteArray& url)
{
    const qsizetype q = url.indexOf('?');
    if (q < 0)
        return {};
    QByteArray query = url.mid(q + 1);
    for (qsizetype at = 0; (at = query.indexOf('&', at)) >= 0; ++at) {
        if (query.mid(at, 5).compare("&amp;", Qt::CaseInsensitive) == 0)
            query.remove(at + 1, 4);
    }
    return query;
}

QByteArray QueryToPostData(const QByteArray& url)
{
    const QByteArray query = UrlQuery(url);
    if (netcodecs::TrimBytes(query).isEmpty())
        return {};
    QByteArray lines;
    for (const QByteArray& item : splitQueryItems(query)) {
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray name = netcodecs::TrimBytes(item.left(eq));
        if (name.isEmpty())
            continue;
        lines += FormEncode(name) + "=" + FormEncode(netcodecs::TrimBytes(item.mid(eq + 1))) + "\r\n";
    }
    return lines;
}

QByteArray FormEncode(const QByteArray& text)
{
    // Which bytes pass unchanged; built once.
    static const std::array<bool, 256> plain = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[c] = isAlnum(char(c)) || QByteArrayView("!$'()*-.@_").contains(char(c));
        return t;
    }();
    static const char* digits = "0123456789abcdef";
    // An article body can be megabytes: write through a pointer and let events through
    // now and then instead of growing the array byte by byte.
    constexpr qsizetype kChunk = 256 * 1024;
    QByteArray out;
    out.resize(text.size() * 3);
    char* p = out.data();
    const auto* s = reinterpret_cast<const uchar*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = s[i];
        if (plain[c]) {
            *p++ = char(c);
        } else if (c == ' ') {
            *p++ = '+';
        } else {
            p[0] = '%';
            p[1] = digits[c >> 4];
            p[2] = digits[c & 15];
            p += 3;
        }
        if ((i + 1) % kChunk == 0)
            PumpIfDue();
    }
    out.truncate(p - out.constData());
    return out;
}

} // namespace mossgrove

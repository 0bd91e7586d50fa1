#include "net/netcodecs.h"

#include "net/charset.h"
#include "rules/codepage.h"

#include <QString>

namespace mossgrove::netcodecs {

namespace {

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

// A UTF-16 code unit as narrow bytes; lone surrogates and NUL are not decoded.
bool unitToNarrow(uint code, QByteArray& out)
{
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    out = ToNarrow(QString(QChar(char16_t(code))));
    return true;
}

bool startsWithNoCase(const QByteArray& text, qsizetype at, const char* prefix)
{
    const QByteArray p(prefix);
    return text.size() - at >= p.size() && text.mid(at, p.size()).compare(p, Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray DecodeCharacterReferences(const QByteArray& text)
{
    if (!text.contains('&'))
        return text;
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] != '&' || i + 1 >= n || text[i + 1] != '#') {
            out += text[i++];
            continue;
        }
        // &#xHHHH; (2 to 4 digits) or &#DDDDDD; (1 to 6 digits, low 16 bits kept)
        const bool hex = i + 2 < n && (text[i + 2] == 'x' || text[i + 2] == 'X');
        qsizetype j = i + (hex ? 3 : 2);
        uint code = 0;
        int digits = 0;
        while (j < n && digits < (hex ? 4 : 6)) {
            const int v = hex ? hexValue(text[j]) : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
            if (v < 0)
                break;
            code = code * (hex ? 16 : 10) + uint(v);
            ++digits;
            ++j;
        }
        QByteArray decoded;
        if (digits >= (hex ? 2 : 1) && j < n && text[j] == ';' && unitToNarrow(hex ? code : (code & 0xFFFF), decoded)) {
            out += decoded;
            i = j + 1;
        } else {
            out += text[i++];
        }
    }
    // Named references; &amp; first so that &amp;lt; ends as "<".
    static const std::pair<const char*, const char*> named[] = {
        {"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}};
    for (const auto& [name, value] : named) {
        if (!out.contains('&'))
            break;
        out.replace(name, value);
    }
    return out;
}

QByteArray PercentDecode(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    QByteArray run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        QString utf8;
        if (run.size() % 3 == 0)
            utf8 = DecodeUtf8(run, false);
        out += utf8.isEmpty() ? run : ToNarrow(utf8);
        run.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < n && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            run += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
            continue;
        }
        flush();
        out += (c == '+') ? ' ' : c;
    }
    flush();
    return out;
}

QByteArray DecodeDownloadLink(const QByteArray& link)
{
    struct Scheme {
        const char* prefix;
        QByteArray (*extract)(const QByteArray&);
    };
    static const Scheme schemes[] = {
        {"thunder://",
         [](const QByteArray& d) -> QByteArray {
             return d.size() >= 4 && d.startsWith("AA") && d.endsWith("ZZ") ? d.mid(2, d.size() - 4) : QByteArray();
         }},
        {"flashget://",
         [](const QByteArray& d) -> QByteArray {
             static const QByteArray tag("[FLASHGET]");
             if (!d.startsWith(tag))
                 return {};
             const qsizetype end = d.indexOf(tag, tag.size());
             return end < 0 ? QByteArray() : d.mid(tag.size(), end - tag.size());
         }},
        {"qqdl://", [](const QByteArray& d) { return d; }},
    };
    for (const Scheme& s : schemes) {
        if (!startsWithNoCase(link, 0, s.prefix))
            continue;
        QByteArray rest = link;
        const QByteArray prefix(s.prefix);
        // Letter case of the prefix is ignored wherever it occurs.
        for (qsizetype at = 0; at + prefix.size() <= rest.size();) {
            if (startsWithNoCase(rest, at, s.prefix))
                rest.remove(at, prefix.size());
            else
                ++at;
        }
        const QByteArray decoded = QByteArray::fromBase64(TrimBytes(rest));
        return s.extract(decoded);
    }
    return link;
}

QByteArray TrimBytes(const QByteArray& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && uchar(text[b]) <= 0x20)
        ++b;
    while (e > b && uchar(text[e - 1]) <= 0x20)
        --e;
    return text.mid(b, e - b);
}

} // namespace mossgrove::netcodecs

#include "rules/codecs.h"

#include "rules/bytetext.h"
#include "rules/codepage.h"
#include "rules/entities.h"
#include "rules/regex.h"
#include "rules/textsearch.h"

#include <QStringDecoder>

namespace mossgrove {

namespace {

// Gives the digit's value in base 16 and -1 for anything else; readDigits rejects values at or
// above a smaller base, so 'a' ends a decimal read.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads up to maxDigits digits of a base at from; returns how many were read.
int readDigits(QStringView text, qsizetype from, int maxDigits, int base, char32_t& value)
{
    // Example: readDigits on "&#65;" from 2 with base 10 reads "65", stops at ';', and returns 2
    // with value 65.
    int n = 0;
    value = 0;
    while (n < maxDigits && from + n < text.size()) {
        const int d = hexValue(text.at(from + n).unicode());
        if (d < 0 || d >= base)
            break;
        value = value * base + static_cast<char32_t>(d);
        ++n;
    }
    return n;
}

bool isCharacter(char32_t code)
{
    return code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

// One pass over &#x...; (2 to 4 hex digits) or &#...; (1 to 6 decimal digits).
QString decodeNumeric(const QString& text, bool hex)
{
    // The check i + prefix <= size guarantees that text.at(i + 1) exists, and for hex also
    // text.at(i + 2).
    const qsizetype prefix = hex ? 3 : 2;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const bool opens = text.at(i) == u'&' && i + prefix <= text.size() && text.at(i + 1) == u'#' &&
                           (!hex || text.at(i + 2) == u'x' || text.at(i + 2) == u'X');
        if (opens) {
            char32_t code = 0;
            const int digits = readDigits(text, i + prefix, hex ? 4 : 6, hex ? 16 : 10, code);
            const qsizetype close = i + prefix + digits;
            // Example: "&#x41;" reads 2 digits, close lands on ';', 'A' is appended and i moves
            // past the ';'. "&#x4;" has too few hex digits and stays as written.
            if (digits >= (hex ? 2 : 1) && close < text.size() && text.at(close) == u';' &&
                isCharacter(code)) {
                // fromUcs4 writes a surrogate pair for codes above U+FFFF, such as a six-digit
                // decimal entity.
                out += QString::fromUcs4(&code, 1);
                i = close + 1;
                continue;
            }
        }
        // An '&' that opens nothing is copied alone, so an entity starting right after it is still
        // found.
        out += text.at(i++);
    }
    return out;
}

bool isHexByte(char c)
{
    return hexValue(static_cast<unsigned char>(c)) >= 0;
}

QByteArray emitRun(const QByteArray& run)
{
    // Example: %E4%B8%AD is three bytes of valid UTF-8 and becomes one character in the narrow
    // page. A two-byte run stays as narrow bytes.
    if (run.size() % 3 == 0) {
        const QString utf8 = DecodeUtf8Strict(run);
        if (!utf8.isEmpty())
            return ToNarrow(utf8);
    }
    return run;
}

QByteArray firstGroupNarrow(const QByteArray& pattern, const QByteArray& subject)
{
    QByteArray out;
    ForEachMatch(pattern, subject, false, [&](const RegexMatch& m) {
        out = m.group(1);
        return false;
    });
    return out;
}

bool isBlank(QChar c)
{
    // Blank means any code up to 0x20, or the ideographic space U+3000.
    return c.unicode() <= 0x20 || c.unicode() == 0x3000;
}

} // namespace

QString DecodeEscapes(const QString& text)
{
    QString t = text;
    if (ContainsNoCase(t, u"%u"))
        t = ReplaceNoCase(t, u"%u", u"\\u");
    t = DecodeNumericEntities(DecodeUnicodeEscapes(t));
    return ToWide(PercentDecode(ToNarrow(t)));
}

QString DecodeUnicodeEscapes(const QString& text)
{
    if (!ContainsNoCase(text, u"\\u"))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'\\' && i + 1 < text.size() &&
            (text.at(i + 1) == u'u' || text.at(i + 1) == u'U')) {
            char32_t code = 0;
            if (readDigits(text, i + 2, 4, 16, code) == 4) {
                // Surrogate halves are kept as UTF-16 units: two escapes make one character.
                out += QChar(static_cast<char16_t>(code));
                i += 6;
                continue;
            }
        }
        out += text.at(i++);
    }
    return out;
}

QString DecodeNumericEntities(const QString& text)
{
    QString t = text;
    if (ContainsNoCase(t, u"&#x"))
        t = decodeNumeric(t, true);
    // A hex entity left undecoded meets 'x' here, which is no decimal digit, so it stays as
    // written.
    if (t.contains(QStringLiteral("&#")))
        t = decodeNumeric(t, false);
    if (t.contains(u'&'))
        t = DecodeNamedEntities(t);
    return t;
}

QString DecodeNamedEntities(const QString& text)
{
    QString t = text;
    for (const NamedEntity& e : NamedEntities()) {
        // Stops scanning the table once no '&' is left to start an entity.
        if (!t.contains(u'&'))
            break;
        t.replace(QString::fromUtf16(e.name), QString(QChar(e.code)), Qt::CaseSensitive);
    }
    return t;
}

QByteArray PercentDecode(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    QByteArray run;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char c = text.at(i);
        // i + 2 < n makes sure both digit bytes exist before they are read.
        if (c == '%' && i + 2 < n && isHexByte(text.at(i + 1)) && isHexByte(text.at(i + 2))) {
            run += static_cast<char>(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2)));
            i += 3;
            continue;
        }
        // A non-escape byte ends the current run, so only adjacent escapes are decoded together as
        // one UTF-8 sequence.
        if (!run.isEmpty()) {
            out += emitRun(run);
            run.clear();
        }
        // Only a literal '+' becomes a blank; %2B decodes to '+' and stays that way.
        out += c == '+' ? ' ' : c;
        ++i;
    }
    if (!run.isEmpty())
        out += emitRun(run);
    return out;
}

QString DecodeUtf8Strict(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Any invalid sequence sets hasError, and the whole result becomes empty.
    return decoder.hasError() ? QString() : text;
}

QString NormalizeBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool space = u == u' ' || (u >= u'\t' && u <= u'\r');
        if (space) {
            if (!inRun)
                out += u' ';
            inRun = true;
            continue;
        }
        inRun = false;
        // U+3000 becomes a blank but does not join a run, so a space followed by U+3000 gives two
        // blanks.
        out += u == 0x3000 ? QChar(u' ') : c;
    }
    // &nbsp; is replaced after collapsing, so it can leave blanks side by side.
    return ReplaceNoCase(out, u"&nbsp;", u" ");
}

QString TrimBlanks(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isBlank(text.at(b)))
        ++b;
    while (e > b && isBlank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

QByteArray TrimQuestionMarks(const QByteArray& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b) == '?')
        ++b;
    while (e > b && text.at(e - 1) == '?')
        --e;
    return text.mid(b, e - b);
}

QByteArray DecodeDownloadLink(const QByteArray& link)
{
    struct Scheme
    {
        const char* prefix;
        const char* pattern; // empty: the decoded text is the URL
    };
    static const Scheme schemes[] = {
        {"thunder://", "^AA([\\s\\S]*?)ZZ$"},
        {"flashget://", "^\\[FLASHGET\\]([\\s\\S]*?)\\[FLASHGET\\]"},
        {"qqdl://", ""},
    };
    for (const Scheme& s : schemes) {
        const QByteArray prefix(s.prefix);
        if (link.left(prefix.size()).toLower() != prefix)
            continue;
        // Every occurrence of the prefix is removed, in any case, before base64 decoding.
        const QByteArray decoded = QByteArray::fromBase64(ReplaceAllNoCase(link, prefix, QByteArray()));
        if (!*s.pattern)
            return decoded;
        // group 1 is the URL inside the markers; when nothing matches, the result stays empty.
        return firstGroupNarrow(QByteArray(s.pattern), decoded);
    }
    return link;
}

QByteArray CodePageToUtf8(const QByteArray& text, int codePage)
{
    QByteArray name;
    switch (codePage) {
    case 936:
        name = "GB18030";
        break;
    case 950:
        name = "Big5";
        break;
    case 932:
        name = "Shift_JIS";
        break;
    case 20932:
        name = "EUC-JP";
        break;
    case 50932:
        name = "ISO-2022-JP";
        break;
    case 949:
        name = "EUC-KR";
        break;
    case 65001:
        // 65001 is UTF-8 already, so the bytes are returned as they are.
        return text;
    default:
        if (codePage >= 1250 && codePage <= 1258)
            name = "windows-" + QByteArray::number(codePage);
        break;
    }
    if (!name.isEmpty()) {
        QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
        // If the decoder for the name cannot be built, the text falls through to the
        // working-code-page reading below.
        if (decoder.isValid())
            return decoder.decode(text).operator QString().toUtf8();
    }
    return ToWide(text).toUtf8();
}

} // namespace mossgrove

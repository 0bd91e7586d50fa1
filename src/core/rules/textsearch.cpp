#include "rules/textsearch.h"

#include "base/messagepump.h"
#include "rules/bytetext.h"
#include "rules/codepage.h"

#include <QVarLengthArray>
#include <algorithm>

namespace mossgrove {

namespace {

inline char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

QByteArray lowerAscii(QByteArray text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

QString lowerAscii(QString text)
{
    for (QChar& c : text)
        c = QChar(lowerAscii(c.unicode()));
    return text;
}

} // namespace

qsizetype IndexOfNoCase(QStringView haystack, QStringView needle, qsizetype from)
{
    constexpr qsizetype kShortText = 256;
    const qsizetype n = needle.size();
    if (n == 0)
        return from <= haystack.size() ? from : -1;
    const char16_t* h = haystack.utf16();
    const char16_t* w = needle.utf16();
    const char16_t first = lowerAscii(w[0]);
    const char16_t firstUpper = (first >= u'a' && first <= u'z') ? static_cast<char16_t>(first - 32) : first;
    // A character of the needle without case (the '[' or '%' of a label, the ':' of an
    // address) is found by Qt's vectorised search instead of one character at a time.
    // Characters that fill every page ('<', blanks, quotes) are taken only when the needle
    // has no other; a needle of letters only is scanned for its first letter in either case.
    // Short texts (a rule, a template) are scanned directly: a vectorised search costs
    // more to start than it saves there.
    const qsizetype start = std::max<qsizetype>(from, 0);
    qsizetype anchor = -1;
    for (qsizetype k = 0; k < n && haystack.size() - start > kShortText; ++k) {
        const char16_t c = w[k];
        if (lowerAscii(c) != c || (c >= u'a' && c <= u'z'))
            continue;
        const bool common = c == u'<' || c == u'>' || c == u' ' || c == u'"' || c == u'=' || c == u'/';
        if (!common) {
            anchor = k;
            break;
        }
        if (anchor < 0)
            anchor = k;
    }
    const qsizetype last = haystack.size() - n;
    // A search through a whole page lets events through between chunks, so the stop
    // button and the timers stay live; short texts never reach a chunk's end.
    constexpr qsizetype kChunk = 64 * 1024;
    qsizetype i = start;
    while (i <= last) {
        const qsizetype end = std::min(last, i + kChunk - 1);
        for (; i <= end; ++i) {
            if (anchor >= 0) {
                const qsizetype at = QStringView(h + i + anchor, end + 1 - i).indexOf(QChar(w[anchor]));
                if (at < 0) {
                    i = end + 1;
                    break;
                }
                i += at;
            } else if (h[i] != first && h[i] != firstUpper) {
                continue;
            }
            qsizetype k = 0;
            while (k < n && lowerAscii(h[i + k]) == lowerAscii(w[k]))
                ++k;
            if (k == n)
                return i;
        }
        if (i <= last)
            PumpIfDue();
    }
    return -1;
}

bool ContainsNoCase(QStringView haystack, QStringView needle)
{
    return IndexOfNoCase(haystack, needle) >= 0;
}

QString ReplaceNoCase(const QString& text, QStringView find, QStringView with)
{
    if (find.isEmpty())
        return text;
    qsizetype at = IndexOfNoCase(text, find);
    if (at < 0)
        return text;
    // The places first, then the result in one allocation: short texts with one place
    // (a link template per list entry) are the common case.
    QVarLengthArray<qsizetype, 8> places;
    while (at >= 0) {
        places.append(at);
        PumpIfDue();
        at = IndexOfNoCase(text, find, at + find.size());
    }
    QString out(text.size() + places.size() * (with.size() - find.size()), Qt::Uninitialized);
    QChar* p = out.data();
    qsizetype copied = 0;
    for (const qsizetype place : places) {
        p = std::copy_n(text.constData() + copied, place - copied, p);
        p = std::copy_n(with.data(), with.size(), p);
        copied = place + find.size();
    }
    std::copy_n(text.constData() + copied, text.size() - copied, p);
    return out;
}

qsizetype FindText(const QByteArray& needle, const QByteArray& haystack, bool caseSensitive)
{
    if (needle.isEmpty())
        return 0;
    const qsizetype at =
        caseSensitive ? haystack.indexOf(needle) : lowerAscii(haystack).indexOf(lowerAscii(needle));
    return at + 1;
}

qsizetype FindText(const QString& needle, const QString& haystack, bool caseSensitive)
{
    if (needle.isEmpty())
        return 0;
    const qsizetype at = caseSensitive ? haystack.indexOf(needle) : IndexOfNoCase(haystack, needle);
    return at + 1;
}

int CountOccurrences(const QString& needle, const QString& haystack, bool caseSensitive)
{
    if (needle.isEmpty())
        return 0;
    const QString n = caseSensitive ? needle : lowerAscii(needle);
    const QString h = caseSensitive ? haystack : lowerAscii(haystack);
    int count = 0;
    for (qsizetype at = h.indexOf(n); at >= 0; at = h.indexOf(n, at + n.size()))
        ++count;
    return count;
}

bool ContainsAnyWord(const QString& text, const QString& words)
{
    for (const QByteArray& piece : SplitBySeparator(ToNarrow(words), QByteArrayLiteral(" "))) {
        const QString word = ReplaceNoCase(ToWide(piece), u"<%space%>", u" ");
        if (FindText(word, text, false) > 0)
            return true;
    }
    return false;
}

QByteArray FinalizeSeparators(const QByteArray& value)
{
    QByteArray out = value;
    if (out.contains("#-0-#"))
        out = ReplaceAllDbcs(out, QByteArrayLiteral("#-0-#"), QByteArrayLiteral("\r\n"), true);
    if (out.contains("#-^-#"))
        out = ReplaceAllDbcs(out, QByteArrayLiteral("#-^-#"), QByteArray(), true);
    return out;
}

} // namespace mossgrove

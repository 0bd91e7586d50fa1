/*
 * Byte-level search, replace and split helpers for narrow text, plus chunking and a hash for wide
 * text. Each replacement first collects non-overlapping match offsets with a plain scan, then
 * builds its result in one pass through replaceAt. Case folding touches only ASCII A–Z, so every
 * other byte must match exactly.
 */
#include "rules/bytetext.h"

#include "rules/codepage.h"

#include <vector>

namespace mossgrove {

namespace {

inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

template <typename Equal>
qsizetype findFrom(const QByteArray& text, const QByteArray& needle, qsizetype from, Equal equal)
{
    const qsizetype n = needle.size();
    // When the needle is longer than the text, last is negative, the loop never runs and the
    // result is -1.
    const qsizetype last = text.size() - n;
    const auto* t = reinterpret_cast<const unsigned char*>(text.constData());
    const auto* p = reinterpret_cast<const unsigned char*>(needle.constData());
    for (qsizetype i = from; i <= last; ++i) {
        qsizetype k = 0;
        while (k < n && equal(t[i + k], p[k]))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

// Counts first, then builds the result in one allocation, so that long synonym lists
// over long texts stay linear per entry.
QByteArray replaceAt(const QByteArray& source, const std::vector<qsizetype>& hits, qsizetype findLength,
                     const QByteArray& replacement)
{
    if (hits.empty())
        return source;
    QByteArray out;
    // The reservation is the exact result size. For example, 10 source bytes with 2 hits of 3
    // bytes replaced by 1 byte gives 10 + 2*(1-3) = 6.
    out.reserve(source.size() + static_cast<qsizetype>(hits.size()) * (replacement.size() - findLength));
    qsizetype copied = 0;
    for (qsizetype at : hits) {
        out.append(source.constData() + copied, at - copied);
        out.append(replacement);
        copied = at + findLength;
    }
    out.append(source.constData() + copied, source.size() - copied);
    return out;
}

template <typename Equal>
QByteArray replaceAll(const QByteArray& source, const QByteArray& find, const QByteArray& replacement,
                      Equal equal)
{
    if (source.isEmpty() || find.isEmpty())
        return source;
    std::vector<qsizetype> hits;
    // The search resumes after the end of each match, so hits never overlap: "aa" in "aaa" is
    // found only at 0.
    for (qsizetype at = findFrom(source, find, 0, equal); at >= 0;
         at = findFrom(source, find, at + find.size(), equal))
        hits.push_back(at);
    return replaceAt(source, hits, find.size(), replacement);
}

const auto exactByte = [](unsigned char a, unsigned char b) { return a == b; };
const auto asciiNoCase = [](unsigned char a, unsigned char b) { return lowerAscii(a) == lowerAscii(b); };

} // namespace

QByteArray ReplaceAllCase(const QByteArray& source, const QByteArray& find, const QByteArray& replacement)
{
    return replaceAll(source, find, replacement, exactByte);
}

QByteArray ReplaceAllNoCase(const QByteArray& source, const QByteArray& find, const QByteArray& replacement)
{
    return replaceAll(source, find, replacement, asciiNoCase);
}

qsizetype PosNoCase(const QByteArray& pattern, const QByteArray& text, qsizetype start)
{
    // Positions are 1-based, and 0 means not found. For example, "ab" in "xab" from start 1 scans
    // from index 0, finds index 1 and returns 2. A miss gives -1 + 1 = 0.
    if (pattern.isEmpty() || start < 1)
        return 0;
    return findFrom(text, pattern, start - 1, asciiNoCase) + 1;
}

QByteArray ReplaceAllDbcs(const QByteArray& source, const QByteArray& find, const QByteArray& replacement,
                          bool exactCase)
{
    if (source.isEmpty() || find.isEmpty())
        return source;
    // An empty replacement forces exact-case matching even when exactCase is false.
    const bool exact = exactCase || replacement.isEmpty();
    const auto* s = reinterpret_cast<const unsigned char*>(source.constData());
    const auto* f = reinterpret_cast<const unsigned char*>(find.constData());
    const qsizetype n = find.size();
    const qsizetype last = source.size() - n;
    std::vector<qsizetype> hits;
    qsizetype i = 0;
    while (i <= last) {
        qsizetype k = 0;
        if (exact) {
            while (k < n && s[i + k] == f[k])
                ++k;
        } else {
            while (k < n && asciiNoCase(s[i + k], f[k]))
                ++k;
        }
        if (k == n) {
            hits.push_back(i);
            // After a hit the whole match is skipped, so a match cannot begin inside the one
            // before it.
            i += n;
        } else {
            // A lead byte and its trail byte are passed over together. A GB18030 four-byte
            // character is two such steps, since its third byte is a lead byte again.
            i += s[i] >= 0x80 ? 2 : 1;
        }
    }
    return replaceAt(source, hits, n, replacement);
}

QByteArrayList SplitBySeparator(const QByteArray& text, const QByteArray& separator)
{
    QByteArrayList pieces;
    if (text.isEmpty() || separator.isEmpty())
        return pieces;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype at = text.indexOf(separator, from);
        if (at < 0)
            at = text.size();
        // Empty pieces are dropped, whether from a leading or trailing separator or from two
        // adjacent ones: "a,,b" split on "," gives "a" and "b".
        if (at > from)
            pieces.append(text.mid(from, at - from));
        // After the last piece, at equals the text size, so from moves past it and the loop ends.
        from = at + separator.size();
    }
    return pieces;
}

void SplitIntoChunks(const QString& text, qsizetype n, QStringList& list)
{
    // A length of at least 2 keeps each chunk non-empty even after it is shortened by one to keep
    // a surrogate pair whole.
    if (n < 2)
        n = 2;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype length = std::min(n, text.size() - from);
        // A chunk that would end between a high and a low surrogate ends one unit earlier. The
        // pair then starts the next chunk.
        if (from + length < text.size() && text.at(from + length - 1).isHighSurrogate() &&
            text.at(from + length).isLowSurrogate())
            --length;
        list.append(text.mid(from, length));
        from += length;
    }
}

QString HashText(const QString& text)
{
    // The hash is over the narrow bytes; ASCII characters are their own narrow byte, so
    // links and Latin titles are hashed without converting them first.
    quint32 h = 0;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype i = 0;
    // The hash is h*131 plus each byte, wrapping at 2^32. For example, "ab" gives 97*131 + 98 =
    // 12805, returned as decimal text.
    for (; i < text.size() && s[i] < 0x80; ++i)
        h = h * 131u + s[i];
    if (i < text.size()) {
        // From the first non-ASCII unit on, the remainder is converted to narrow bytes once and
        // hashed byte by byte.
        for (char c : ToNarrow(text.mid(i)))
            h = h * 131u + static_cast<unsigned char>(c);
    }
    return QString::number(h);
}

} // namespace mossgrove

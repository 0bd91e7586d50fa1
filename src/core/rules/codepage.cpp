#include "rules/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mossgrove {

namespace {

// Runs of ASCII are most of a page. These copy the run that starts at the front of the
// input, sixteen characters at a time, and return how many characters they copied; the
// character at which they stop (if any) is left to the caller's general path.
#if defined(__SSE2__)
// A block that is not all ASCII is still stored whole (the room is there, and what lies
// past its ASCII start is written over next), but only its ASCII start counts.
qsizetype narrowAsciiRun(const char16_t* s, qsizetype n, char* p)
{
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(a, b));
        const __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, high), zero);
        const __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, high), zero);
        const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(asciiA, asciiB)));
        if (ascii != 0xFFFF)
            return i + std::countr_one(ascii);
    }
    return i;
}

qsizetype wideAsciiRun(const unsigned char* s, qsizetype n, char16_t* p)
{
    const __m128i zero = _mm_setzero_si128();
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 8), _mm_unpackhi_epi8(v, zero));
        if (const int high = _mm_movemask_epi8(v))
            return i + std::countr_zero(static_cast<unsigned>(high));
    }
    return i;
}
#else
qsizetype narrowAsciiRun(const char16_t* s, qsizetype n, char* p)
{
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 four;
        std::memcpy(&four, s + i, 8);
        if ((four & 0xFF80FF80FF80FF80ull) != 0)
            break;
        for (int k = 0; k < 4; ++k)
            p[i + k] = static_cast<char>(s[i + k]);
    }
    return i;
}

qsizetype wideAsciiRun(const unsigned char* s, qsizetype n, char16_t* p)
{
    qsizetype i = 0;
    for (; i < n && s[i] < 0x80; ++i)
        p[i] = s[i];
    return i;
}
#endif

// Pages are converted whole, often several times per article, so the converters keep
// what ICU said about each character: ASCII passes straight through, and every other
// character is asked of ICU once per thread. The code page is stateless, so a
// character's bytes never depend on its neighbours.
class NarrowMemo
{
public:
    QByteArray encode(const QString& text)
    {
        const qsizetype n = text.size();
        const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
        // Most characters take one or two bytes; the buffer grows in the rare case that
        // four-byte characters use up the slack.
        QByteArray out(n * 2 + 8, Qt::Uninitialized);
        char* p = out.data();
        char* limit = out.data() + out.size() - 8;
        qsizetype i = 0;
        while (i < n) {
            if (p >= limit) {
                const qsizetype used = p - out.constData();
                out.resize(out.size() + (n - i) * 2 + 8);
                p = out.data() + used;
                limit = out.data() + out.size() - 8;
            }
            const char16_t c = s[i];
            if (c < 0x80) {
                // The run is bounded by the room left, which four-byte characters may have
                // eaten. A run shorter than a block leaves its characters to this loop.
                const qsizetype room = out.size() - (p - out.constData());
                if (const qsizetype run = narrowAsciiRun(s + i, std::min(n - i, room), p)) {
                    p += run;
                    i += run;
                    continue;
                }
                *p++ = static_cast<char>(c);
                ++i;
                continue;
            }
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                const QByteArray pair = m_encoder.encode(QStringView(s + i, 2));
                p = std::copy_n(pair.constData(), std::min<qsizetype>(pair.size(), 8), p);
                i += 2;
                continue;
            }
            const Entry& e = entry(c);
            // The loop keeps eight bytes of room: a fixed four-byte copy is cheaper than a
            // copy of the character's own length, and the pointer moves by that length.
            std::memcpy(p, e.bytes.data(), 4);
            p += e.length;
            ++i;
        }
        out.truncate(p - out.constData());
        return out;
    }

    // UTF-8 straight to narrow bytes, the same as encode(the decoded text); nothing when
    // the bytes are not valid UTF-8 or open with a byte-order mark (the decoder drops
    // that), which the caller then decodes the general way.
    std::optional<QByteArray> fromUtf8(QByteArrayView utf8)
    {
        const qsizetype n = utf8.size();
        const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
        if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
            return std::nullopt;
        // A Chinese page shrinks (three bytes become two); the buffer grows in the rare case
        // that characters of two UTF-8 bytes and four narrow bytes use up the slack.
        QByteArray out(n + 8, Qt::Uninitialized);
        char* p = out.data();
        char* limit = out.data() + out.size() - 8;
        qsizetype i = 0;
        const auto continuation = [&](qsizetype k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
        while (i < n) {
            if (p >= limit) {
                const qsizetype used = p - out.constData();
                out.resize(out.size() + (n - i) * 2 + 8);
                p = out.data() + used;
                limit = out.data() + out.size() - 8;
            }
            const unsigned char b = s[i];
            if (b < 0x80) {
                // Eight ASCII bytes at a time while they last; there are eight bytes of room.
                quint64 eight;
                if (i + 8 <= n && (std::memcpy(&eight, s + i, 8), (eight & 0x8080808080808080ull) == 0)) {
                    std::memcpy(p, &eight, 8);
                    p += 8;
                    i += 8;
                } else {
                    *p++ = static_cast<char>(b);
                    ++i;
                }
                continue;
            }
            char32_t c;
            if (b >= 0xC2 && b <= 0xDF && continuation(1)) {
                c = (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
                i += 2;
            } else if (b >= 0xE0 && b <= 0xEF && continuation(1) && continuation(2)) {
                c = (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
                if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                    return std::nullopt; // overlong, or a surrogate half
                i += 3;
            } else if (b >= 0xF0 && b <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
                c = (char32_t(b & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) |
                    (char32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
                if (c < 0x10000 || c > 0x10FFFF)
                    return std::nullopt;
                i += 4;
            } else {
                return std::nullopt;
            }
            if (c <= 0xFFFF) {
                const Entry& e = entry(static_cast<char16_t>(c));
                std::memcpy(p, e.bytes.data(), 4);
                p += e.length;
            } else {
                const char16_t pair[2] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
                const QByteArray bytes = m_encoder.encode(QStringView(pair, 2));
                p = std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), 8), p);
            }
        }
        out.truncate(p - out.constData());
        return out;
    }

    // What encode(text).size() would be, without writing the bytes.
    qsizetype size(QStringView text)
    {
        const qsizetype n = text.size();
        const char16_t* s = text.utf16();
        qsizetype bytes = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i];
            if (c < 0x80) {
                ++bytes;
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                bytes += std::min<qsizetype>(
                    m_encoder.encode(QStringView(s + i, 2)).operator QByteArray().size(), 8);
                ++i;
            } else {
                bytes += entry(c).length;
            }
        }
        return bytes;
    }

private:
    struct Entry
    {
        std::array<char, 4> bytes{};
        quint8 length = 0;
    };

    const Entry& entry(char16_t c)
    {
        Entry& e = m_entries[c];
        if (e.length == 0) {
            // A lone surrogate half at the end of a call is held back by the encoder;
            // a following ASCII character makes it write its substitute.
            const QString probe = QString(QChar(c)) + u'a';
            const QByteArray bytes = m_encoder.encode(probe).operator QByteArray().chopped(1);
            e.length = static_cast<quint8>(std::min<qsizetype>(bytes.size(), 4));
            std::copy_n(bytes.constData(), e.length, e.bytes.begin());
        }
        return e;
    }

    QStringEncoder m_encoder{"GB18030", QStringConverter::Flag::Stateless};
    std::array<Entry, 0x10000> m_entries{};
};

NarrowMemo& narrowMemo();

class WideMemo
{
public:
    // With exact, also whether encoding the text gives these bytes back: true when every
    // character came from a sequence that the narrow conversion writes the same way.
    QString decode(QByteArrayView narrow, bool* exact = nullptr)
    {
        bool same = true;
        if (!exact)
            return decodeChecked<false>(narrow, same);
        QString out = decodeChecked<true>(narrow, same);
        *exact = same;
        return out;
    }

private:
    // Check is a template argument so that plain conversions pay nothing for the check.
    template <bool Check> QString decodeChecked(QByteArrayView narrow, bool& same)
    {
        const qsizetype n = narrow.size();
        QString out(n, Qt::Uninitialized);
        char16_t* p = reinterpret_cast<char16_t*>(out.data());
        const auto* s = reinterpret_cast<const unsigned char*>(narrow.constData());
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char b = s[i];
            if (b < 0x80) {
                // Each byte gives at most one character, so a run always fits.
                if (const qsizetype run = wideAsciiRun(s + i, n - i, p)) {
                    p += run;
                    i += run - 1;
                    continue;
                }
                *p++ = b;
                continue;
            }
            // Two-byte characters are remembered, and so are the four-byte ones of the BMP
            // (© and its like are on most pages) by their place in the four-byte range;
            // characters beyond the BMP are asked of ICU one by one. Malformed sequences
            // are rare enough to leave the whole text to ICU.
            const unsigned char t = i + 1 < n ? s[i + 1] : 0;
            if (t >= 0x30 && t <= 0x39) {
                const qsizetype units = fourByteCharacter<Check>(s + i, n - i, p, same);
                if (units == 0) {
                    same = false;
                    return m_decoder.decode(narrow);
                }
                p += units;
                i += 3;
                continue;
            }
            if (b == 0x80 || b == 0xFF || t < 0x40 || t == 0x7F || t == 0xFF) {
                same = false;
                return m_decoder.decode(narrow);
            }
            const qsizetype slot = (b - 0x81) * 0xBF + (t - 0x40);
            char16_t& c = m_pairs[slot];
            if (c == 0) {
                const QByteArrayView bytes(narrow.constData() + i, 2);
                const QString wide = m_decoder.decode(bytes);
                if (wide.size() != 1) {
                    same = false;
                    return m_decoder.decode(narrow);
                }
                c = wide.at(0).unicode();
                m_pairBack[slot] = encodesTo(c, QByteArrayView(narrow.constData() + i, 2), same);
            }
            if constexpr (Check) {
                if (m_anyOther)
                    same = same && m_pairBack[slot];
            }
            *p++ = c;
            ++i;
        }
        out.truncate(p - reinterpret_cast<const char16_t*>(out.constData()));
        return out;
    }

private:
    // The UTF-16 units of the four-byte character at s written to p, and their number;
    // 0 when the bytes there are no such character.
    template <bool Check>
    qsizetype fourByteCharacter(const unsigned char* s, qsizetype left, char16_t* p, bool& same)
    {
        if (left < 4 || s[0] < 0x81 || s[0] > 0xFE || s[2] < 0x81 || s[2] > 0xFE || s[3] < 0x30 ||
            s[3] > 0x39)
            return 0;
        const QByteArrayView four(reinterpret_cast<const char*>(s), 4);
        if (s[0] <= 0x84) {
            const int index =
                (((s[0] - 0x81) * 10 + (s[1] - 0x30)) * 126 + (s[2] - 0x81)) * 10 + (s[3] - 0x30);
            if (index > kLastBmpFour)
                return 0;
            char16_t& c = m_fours[index];
            if (c == 0) {
                const QString wide = m_decoder.decode(four);
                // U+FFFD is a character of its own here, and ICU's mark of a failure too.
                if (wide.size() != 1 || (wide.at(0) == QChar(0xFFFD) && four != "\x84\x31\xA4\x37"))
                    return 0;
                c = wide.at(0).unicode();
                m_fourBack[index] = encodesTo(c, four, same);
            }
            if constexpr (Check) {
                if (m_anyOther)
                    same = same && m_fourBack[index];
            }
            *p = c;
            return 1;
        }
        if (s[0] < 0x90 || s[0] > 0xE3)
            return 0;
        const QString wide = m_decoder.decode(four);
        if (wide.size() != 2 || !wide.at(0).isHighSurrogate() || !wide.at(1).isLowSurrogate())
            return 0;
        p[0] = wide.at(0).unicode();
        p[1] = wide.at(1).unicode();
        if constexpr (Check)
            same = same && narrowMemo().encode(wide) == four.toByteArray();
        return 2;
    }

    // 84 31 A4 39, the last four-byte code of the BMP (U+FFFF).
    static constexpr int kLastBmpFour = (((0x84 - 0x81) * 10 + 1) * 126 + (0xA4 - 0x81)) * 10 + 9;

    QStringDecoder m_decoder{"GB18030", QStringConverter::Flag::Stateless};
    std::array<char16_t, 0x7E * 0xBF> m_pairs{};
    std::array<char16_t, kLastBmpFour + 1> m_fours{};
    // Whether the character of a slot encodes back to the bytes of that slot, found when
    // the slot is filled. While every filled slot does (GB18030 is made to), a checking
    // conversion need not look at each character; a slot filled during the conversion
    // that does not clears `same` at once.
    bool encodesTo(char16_t c, QByteArrayView bytes, bool& same)
    {
        const bool back = narrowMemo().encode(QString(QChar(c))) == bytes.toByteArray();
        if (!back) {
            m_anyOther = true;
            same = false;
        }
        return back;
    }
    bool m_anyOther = false;
    std::array<bool, 0x7E * 0xBF> m_pairBack{};
    std::array<bool, kLastBmpFour + 1> m_fourBack{};
};

NarrowMemo& narrowMemo()
{
    thread_local auto memo = std::make_unique<NarrowMemo>();
    return *memo;
}

} // namespace

QByteArray ToNarrow(const QString& text)
{
    if (text.isEmpty())
        return {};
    return narrowMemo().encode(text);
}

qsizetype NarrowSize(QStringView text)
{
    if (text.isEmpty())
        return 0;
    return narrowMemo().size(text);
}

std::optional<QByteArray> Utf8ToNarrow(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return QByteArray();
    return narrowMemo().fromUtf8(utf8);
}

namespace {

WideMemo& wideMemo()
{
    thread_local auto memo = std::make_unique<WideMemo>();
    return *memo;
}

} // namespace

QString ToWide(QByteArrayView narrow)
{
    if (narrow.isEmpty())
        return {};
    return wideMemo().decode(narrow);
}

QString ToWide(QByteArrayView narrow, bool* roundTrips)
{
    if (narrow.isEmpty()) {
        *roundTrips = true;
        return {};
    }
    return wideMemo().decode(narrow, roundTrips);
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString TrimControl(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

} // namespace mossgrove

/*
 * Measures UTF-8 text at the byte level to help tell running text from page furniture. blankAt
 * recognizes the three kinds of blank; CountChars and CollapseBlanks skip or fold them. CountPunct
 * counts sentence punctuation by matching the encoded bytes directly. No function decodes the
 * text.
 */
#include "engine/extract/textmeasure.h"

namespace mossgrove::extract {

namespace {

bool isAsciiBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Length of the blank starting at i (0 when there is none).
size_t blankAt(std::string_view s, size_t i)
{
    // Recognizes ASCII blanks, the two-byte no-break space and the three-byte ideographic space. A
    // multibyte sequence cut off at the end of s is not a blank. Requires i < s.size().
    const auto c = static_cast<unsigned char>(s[i]);
    if (isAsciiBlank(c))
        return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0)
        return 2;
    if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) == 0x80)
        return 3;
    return 0;
}

} // namespace

int CountChars(std::string_view s)
{
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        if (const size_t b = blankAt(s, i)) {
            i += b;
            continue;
        }
        // Continuation bytes (10xxxxxx) are not counted, so each code point counts once, by its
        // lead byte. Example: "中a" is four bytes and counts 2.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            ++n;
        ++i;
    }
    return n;
}

int CountPunct(std::string_view s)
{
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ',' || c == ';' || c == '!' || c == '?') {
            ++n;
        } else if (c == '.' && (i + 1 == s.size() || s[i + 1] == ' ')) {
            ++n; // a full stop, not a dot inside a number or an address
        } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC) {
            const auto d = static_cast<unsigned char>(s[i + 2]);
            // ， ； ： ！ ？
            if (d == 0x8C || d == 0x9B || d == 0x9A || d == 0x81 || d == 0x9F)
                ++n;
        } else if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
            const auto d = static_cast<unsigned char>(s[i + 2]);
            if (d == 0x82 || d == 0x81) // 。 、
                ++n;
        }
    }
    return n;
}

std::string CollapseBlanks(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    bool pendingBlank = false;
    for (size_t i = 0; i < s.size();) {
        if (const size_t b = blankAt(s, i)) {
            pendingBlank = true;
            i += b;
            continue;
        }
        if (pendingBlank && !out.empty())
            out.push_back(' ');
        pendingBlank = false;
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

} // namespace mossgrove::extract

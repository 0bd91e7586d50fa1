/*
 * Turns literal rule text into patterns for the regex engine, which works on text in the narrow
 * code page, and runs first-match and replace operations with them. Wide strings are made narrow
 * before Regex::Get or ForEachMatch see them, and the results are made wide again.
 * EscapeRulePattern keeps the rule's byte layout so every byte matches itself, and the tag
 * expansions then insert the wildcards. RegexReplaceNarrow rebuilds the subject between matches
 * and uses ExpandReferences for $ references.
 */
#include "rules/markup.h"

#include "rules/codepage.h"
#include "rules/regex.h"
#include "rules/textsearch.h"

#include <iterator>

namespace mossgrove {

namespace {

// AnchorLazyEnds recognises wildcards only by these exact texts, so they must stay the same as
// what ExpandVarTag and CompileContentRule insert.
const QString kLazy = QStringLiteral("[\\s\\S]*?");
const QString kLazyGroup = QStringLiteral("([\\s\\S]*?)");

bool isMeta(char16_t c)
{
    switch (c) {
    case u'$':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u'.':
    case u'?':
    case u'[':
    case u'\\':
    case u']':
    case u'^':
    case u'{':
    case u'|':
    case u'}':
        return true;
    default:
        return false;
    }
}

bool isBreak(char16_t c)
{
    // Only these four count as line breaks; a space or a tab is kept literal like any other ASCII
    // character.
    return c == u'\f' || c == u'\n' || c == u'\r' || c == u'\v';
}

// The escaped bytes of one character, given as its narrow bytes.
void appendHexBytes(QString& out, QByteArrayView bytes)
{
    // Built by hand: a rule name or pattern is escaped on every use, and QString::arg per
    // byte cost more than the matching it prepares.
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    bool letter = false;
    // The narrow form of one character is at most eight bytes (a pair beyond the BMP).
    char16_t hex[4 * 8];
    qsizetype n = 0;
    for (char b : bytes) {
        // Each byte takes four characters, and this check keeps the writes within the 32 slots.
        if (n == qsizetype(std::size(hex)))
            break;
        const auto u = static_cast<unsigned char>(b);
        // Only ASCII letters set the flag. Bytes 0x82 0x41 give (?-i:\x82\x41), while bytes
        // without an ASCII letter are appended bare.
        letter = letter || (u < 0x80 && QChar(u).isLetter());
        hex[n++] = u'\\';
        hex[n++] = u'x';
        hex[n++] = kDigits[u >> 4];
        hex[n++] = kDigits[u & 0xF];
    }
    // A trailing byte that is an ASCII letter must not fold to its other case, or the
    // character would also match a different character.
    if (letter) {
        out += QStringLiteral("(?-i:");
        out.append(reinterpret_cast<const QChar*>(hex), n);
        out += u')';
    } else {
        out.append(reinterpret_cast<const QChar*>(hex), n);
    }
}

} // namespace

QByteArray ExpandReferences(const QByteArray& replacement, int captureCount,
                            const std::function<QByteArray(int)>& group,
                            const std::function<int(const QByteArray&)>& nameToNumber)
{
    // A replacement without any $ has nothing to expand, so it is returned as is.
    if (!replacement.contains('$'))
        return replacement;
    QByteArray out;
    const qsizetype n = replacement.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = replacement.at(i);
        // A $ that is the last character is copied as it stands, and so is any other character.
        if (c != '$' || i + 1 >= n) {
            out += c;
            continue;
        }
        const char next = replacement.at(i + 1);
        if (next == '$') {
            out += '$';
            ++i;
        } else if (next == '&') {
            out += group(0);
            ++i;
        } else if (next >= '0' && next <= '9') {
            int number = next - '0';
            qsizetype used = 1;
            // A second digit is taken only if the two-digit group exists. With 15 groups, $12 is
            // group 12; with 5 groups, it is group 1 followed by a literal 2.
            if (i + 2 < n && replacement.at(i + 2) >= '0' && replacement.at(i + 2) <= '9') {
                const int two = number * 10 + (replacement.at(i + 2) - '0');
                if (two <= captureCount) {
                    number = two;
                    used = 2;
                }
            }
            out += group(number);
            i += used;
        } else if (next == '{') {
            const qsizetype close = replacement.indexOf('}', i + 2);
            // Without a closing brace the $ is copied and the scan goes on at the brace, which is
            // then copied as well.
            if (close < 0) {
                out += c;
                continue;
            }
            const QByteArray ref = replacement.mid(i + 2, close - i - 2);
            bool numeric = false;
            int number = ref.toInt(&numeric);
            // Without a lookup, a name reaches group as -1.
            if (!numeric)
                number = nameToNumber ? nameToNumber(ref) : -1;
            out += group(number);
            // The loop's ++i then moves past the closing brace.
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

QString EscapeRulePattern(const QString& rule)
{
    QString out;
    out.reserve(rule.size() * 2);
    const qsizetype n = rule.size();
    // The rule is made narrow once, at its first character beyond ASCII; each such
    // character's bytes are then read at its place there (the code page is stateless, so
    // a character's bytes do not depend on its neighbours). Every other character is one
    // byte.
    QByteArray narrow;
    // Byte offset in narrow of the character at i; a break, a NUL and an ASCII character each take
    // one byte.
    qsizetype at = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = rule.at(i).unicode();
        if (isBreak(c)) {
            // A whole run of breaks, such as \r\n, becomes a single \s+, and at still advances
            // once for each break.
            while (i + 1 < n && isBreak(rule.at(i + 1).unicode())) {
                ++i;
                ++at;
            }
            out += QStringLiteral("\\s+");
            ++at;
        } else if (c == 0) {
            out += QStringLiteral("\\0");
            ++at;
        } else if (c < 0x80) {
            if (isMeta(c))
                out += u'\\';
            out += QChar(c);
            ++at;
        } else {
            if (narrow.isEmpty())
                narrow = ToNarrow(rule);
            const bool pair = QChar::isHighSurrogate(c) && i + 1 < n && rule.at(i + 1).isLowSurrogate();
            // A surrogate pair is measured as one character, and i then skips its second half.
            const qsizetype size = NarrowSize(QStringView(rule).mid(i, pair ? 2 : 1));
            appendHexBytes(out, QByteArrayView(narrow.constData() + at, size));
            at += size;
            if (pair)
                ++i;
        }
    }
    return out;
}

QString ExpandVarTag(const QString& text)
{
    return ReplaceNoCase(text, u"<%var%>", kLazy);
}

QString CompileContentRule(const QString& rule)
{
    // Escaping comes first. The tags' characters are not metacharacters, so they come through it
    // unchanged, and the wildcards inserted afterwards keep their brackets unescaped.
    return ReplaceNoCase(ExpandVarTag(EscapeRulePattern(rule)), u"<%content%>", kLazyGroup);
}

QString AnchorLazyEnds(const QString& pattern)
{
    QString out = pattern;
    // With the anchor, a trailing ([\s\S]*?)$ takes the rest of the subject instead of matching
    // nothing.
    if (pattern.endsWith(kLazy) || pattern.endsWith(kLazyGroup))
        out += u'$';
    if (pattern.startsWith(kLazy) || pattern.startsWith(kLazyGroup))
        out.prepend(u'^');
    return out;
}

QString MatchFirstGroup(const QString& pattern, const QString& subject, bool anchor, QString* error)
{
    if (pattern.isEmpty() || subject.isEmpty())
        return {};
    return ToWide(MatchFirstGroupNarrow(pattern, ToNarrow(subject), anchor, error));
}

QByteArray MatchFirstGroupNarrow(const QString& pattern, const QByteArray& subject, bool anchor,
                                 QString* error)
{
    if (pattern.isEmpty() || subject.isEmpty())
        return {};
    QByteArray result;
    ForEachMatch(
        ToNarrow(anchor ? AnchorLazyEnds(pattern) : pattern), subject, false,
        [&](const RegexMatch& m) {
            // Returning false stops ForEachMatch after the first match, whether or not that match
            // had exactly one group.
            if (m.groups() == 1)
                result = m.group(1);
            return false;
        },
        error);
    return result;
}

QByteArray RegexReplaceNarrow(const QByteArray& subject, const QByteArray& pattern,
                              const QByteArray& replacement, bool keepReferences, bool all, QString* error)
{
    if (pattern.isEmpty())
        return subject;
    const auto re = Regex::Get(pattern, error);
    if (!re)
        return subject;
    const auto nameToNumber = [&re](const QByteArray& name) { return re->groupNumber(name.constData()); };
    QByteArray out;
    // End of the last match in subject; the text from here up to the next match start is copied
    // before each replacement.
    qsizetype copied = 0;
    const bool ok = ForEachMatch(
        *re, subject, all,
        [&](const RegexMatch& m) {
            out.append(subject.constData() + copied, m.start() - copied);
            out += keepReferences ? ExpandReferences(
                                        replacement, re->captureCount(), [&m](int i) { return m.group(i); },
                                        nameToNumber)
                                  : replacement;
            copied = m.end();
            return true;
        },
        error);
    // On a failure partway through, the partly built out is dropped and the whole subject is
    // returned.
    if (!ok)
        return subject;
    out.append(subject.constData() + copied, subject.size() - copied);
    return out;
}

QString RegexReplace(const QString& subject, const QString& pattern, const QString& replacement,
                     bool keepReferences, bool all, QString* error)
{
    if (pattern.isEmpty())
        return subject;
    const QByteArray narrow = ToNarrow(subject);
    const QByteArray result =
        RegexReplaceNarrow(narrow, ToNarrow(pattern), ToNarrow(replacement), keepReferences, all, error);
    // When nothing changed, the original wide text is returned instead of a round trip through the
    // code page.
    return result == narrow ? subject : ToWide(result);
}

} // namespace mossgrove

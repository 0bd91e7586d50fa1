/*
 * Splits an HTML-like page source into a flat list of spans, one scan from left to right: start
 * tags with their attributes, end tags, text runs, and opaque spans for comments, declarations and
 * raw script, style or textarea bodies. Each span keeps its offsets into the stored copy of the
 * source, and attribute values are kept as offsets too, which attr cuts out only when asked. The
 * query methods work on the finished list by index, pairing start and end tags by name and nesting
 * depth rather than through a tree. DecodeEntities and IsHashLikeName are free helpers for judging
 * the values that rules quote.
 */
#include "engine/propose/sourcetags.h"

namespace mossgrove::propose {

namespace {

// Characters that may continue a tag name after its first letter; a name stops at anything else,
// such as a blank, '/' or '>'.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

// Reads the attributes of a start tag between from and the closing '>'; returns the
// offset after the tag.
int readAttributes(const QString& s, int from, QList<SourceAttr>& attrs)
{
    // Each pass skips blanks and stray slashes, then reads one name and, optionally, an '=' with a
    // quoted or bare value; when the source ends before a '>', the tag takes the rest of the
    // source and n is returned.
    const int n = int(s.size());
    int i = from;
    while (i < n) {
        while (i < n && (s.at(i).isSpace() || s.at(i) == u'/'))
            ++i;
        if (i >= n)
            break;
        if (s.at(i) == u'>')
            return i + 1;
        const int nameBegin = i;
        while (i < n && !s.at(i).isSpace() && s.at(i) != u'>' && s.at(i) != u'=' && s.at(i) != u'/')
            ++i;
        // A character that cannot start a name, such as a lone '=' or quote, is stepped over so
        // the loop always advances.
        if (i == nameBegin) {
            ++i;
            continue;
        }
        SourceAttr a;
        a.name = s.mid(nameBegin, i - nameBegin).toLower();
        // j only looks ahead for '='; without one, i stays at the name's end, valueBegin stays -1,
        // and the next pass reads what follows as another attribute.
        int j = i;
        while (j < n && s.at(j).isSpace())
            ++j;
        if (j < n && s.at(j) == u'=') {
            ++j;
            while (j < n && s.at(j).isSpace())
                ++j;
            // The stored offsets exclude the quotes; an unclosed quote makes the value, and so the
            // tag, run to the end of the source.
            if (j < n && (s.at(j) == u'"' || s.at(j) == u'\'')) {
                const QChar q = s.at(j);
                const int close = int(s.indexOf(q, j + 1));
                a.valueBegin = j + 1;
                a.valueEnd = close < 0 ? n : close;
                i = close < 0 ? n : close + 1;
            } else {
                a.valueBegin = j;
                while (j < n && !s.at(j).isSpace() && s.at(j) != u'>')
                    ++j;
                a.valueEnd = j;
                i = j;
            }
        }
        attrs.append(a);
    }
    return n;
}

} // namespace

SourceTags::SourceTags(const QString& source) : m_source(source)
{
    const QString& s = m_source;
    const int n = int(s.size());
    int i = 0;
    // textFrom marks where the pending text run began; every branch that records a tag first
    // flushes the text up to i, so text and tags tile the source without gaps.
    auto addText = [&](int from, int to) {
        if (to > from)
            m_tags.append(SourceTag{SourceTag::Kind::Text, from, to, {}, {}});
    };
    int textFrom = 0;
    while (i < n) {
        // A '<' that is the last character stays part of the surrounding text.
        if (s.at(i) != u'<' || i + 1 >= n) {
            ++i;
            continue;
        }
        const QChar c = s.at(i + 1);
        // Comments are tested before the general '!' case so that they close at "-->" rather than
        // at the first '>'; an unclosed comment swallows the rest of the page.
        if (QStringView(s).mid(i, 4) == u"<!--") {
            addText(textFrom, i);
            const int close = int(s.indexOf(QStringLiteral("-->"), i + 4));
            const int end = close < 0 ? n : close + 3;
            m_tags.append(SourceTag{SourceTag::Kind::Other, i, end, {}, {}});
            i = textFrom = end;
        } else if (c == u'!' || c == u'?') {
            addText(textFrom, i);
            const int close = int(s.indexOf(u'>', i));
            const int end = close < 0 ? n : close + 1;
            m_tags.append(SourceTag{SourceTag::Kind::Other, i, end, {}, {}});
            i = textFrom = end;
        } else if (c == u'/' && i + 2 < n && s.at(i + 2).isLetter()) {
            addText(textFrom, i);
            int j = i + 2;
            while (j < n && isNameChar(s.at(j)))
                ++j;
            const QString name = s.mid(i + 2, j - i - 2).toLower();
            const int close = int(s.indexOf(u'>', j));
            const int end = close < 0 ? n : close + 1;
            m_tags.append(SourceTag{SourceTag::Kind::End, i, end, name, {}});
            i = textFrom = end;
        } else if (c.isLetter()) {
            addText(textFrom, i);
            int j = i + 1;
            while (j < n && isNameChar(s.at(j)))
                ++j;
            SourceTag t{SourceTag::Kind::Start, i, 0, s.mid(i + 1, j - i - 1).toLower(), {}};
            // end is left at 0 until readAttributes returns the offset just past the '>'.
            t.end = readAttributes(s, j, t.attrs);
            m_tags.append(t);
            i = textFrom = t.end;
            // Script and style bodies are no markup, whatever they hold.
            if (t.name == u"script" || t.name == u"style" || t.name == u"textarea") {
                // The raw body runs from the end of the start tag to the next "</" plus the name,
                // in any case; the end tag itself is then read by the main loop. An empty body
                // adds no span.
                const int close = int(s.indexOf(QStringLiteral("</") + t.name, i, Qt::CaseInsensitive));
                const int end = close < 0 ? n : close;
                if (end > i)
                    m_tags.append(SourceTag{SourceTag::Kind::Other, i, end, {}, {}});
                i = textFrom = end;
            }
        } else {
            // A '<' followed by a digit, a blank or the like is literal text: textFrom is not
            // moved, so it joins the surrounding text run.
            ++i;
        }
    }
    // The trailing text is flushed; an empty source yields no tags at all.
    addText(textFrom, n);
}

// The first attribute with that name wins. A missing attribute and one without a value both give a
// null string.
QString SourceTags::attr(const SourceTag& t, QStringView name) const
{
    for (const SourceAttr& a : t.attrs) {
        if (a.name == name)
            return a.valueBegin < 0 ? QString() : m_source.mid(a.valueBegin, a.valueEnd - a.valueBegin);
    }
    return {};
}

// Only tags with the same name are counted, and each nested start tag raises the depth. Example:
// div(0) div(1) /div(2) /div(3): from 0, k=1 gives depth 1, k=2 brings it back to 0, and k=3 is
// returned.
int SourceTags::closingTag(int i) const
{
    const QString& name = m_tags.at(i).name;
    int depth = 0;
    for (int k = i + 1; k < size(); ++k) {
        const SourceTag& t = m_tags.at(k);
        if (t.name != name)
            continue;
        if (t.kind == SourceTag::Kind::Start) {
            ++depth;
        } else if (t.kind == SourceTag::Kind::End) {
            if (depth == 0)
                return k;
            --depth;
        }
    }
    return -1;
}

QList<int> SourceTags::startTags(QStringView name) const
{
    QList<int> out;
    for (int k = 0; k < size(); ++k) {
        if (m_tags.at(k).kind == SourceTag::Kind::Start && m_tags.at(k).name == name)
            out.append(k);
    }
    return out;
}

// Text without '&' comes back untouched. Otherwise a fixed set of named references is replaced
// case-insensitively, plus &#39;; every other reference is left as written.
QString DecodeEntities(QString text)
{
    if (!text.contains(u'&'))
        return text;
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&raquo;"), QStringLiteral("»"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&rsaquo;"), QStringLiteral("›"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&laquo;"), QStringLiteral("«"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&lsaquo;"), QStringLiteral("‹"), Qt::CaseInsensitive);
    return text;
}

// Four tests, each able to answer true: a build-tool prefix, a random-looking last segment, mixed
// case with digits, and a high digit share.
bool IsHashLikeName(QStringView name)
{
    if (name.isEmpty())
        return false;
    // Generated prefixes of the common styling tools.
    for (const char16_t* prefix : {u"css-", u"sc-", u"jsx-", u"svelte-", u"emotion-"}) {
        // The prefix must be followed by more than three characters: "css-abcd" (8 > 7) matches,
        // "css-abc" does not.
        if (name.startsWith(QStringView(prefix)) && name.size() > QStringView(prefix).size() + 3)
            return true;
    }
    // A run of letters and digits mixed at random: digits between letters, or upper case
    // after lower case more than once, or a leading underscore with digits.
    int digits = 0, letters = 0, caseSwitches = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isDigit())
            ++digits;
        else if (c.isLetter())
            ++letters;
        if (i > 0 && c.isUpper() && name.at(i - 1).isLower())
            ++caseSwitches;
    }
    // A segment after a separator that looks random (module__title___3xYz9).
    const qsizetype cut = std::max(name.lastIndexOf(u'_'), name.lastIndexOf(u'-'));
    const QStringView tail = cut >= 0 ? name.mid(cut + 1) : name;
    int tailDigits = 0, tailLetters = 0;
    for (const QChar c : tail) {
        tailDigits += c.isDigit();
        tailLetters += c.isLetter();
    }
    // The segment must have at least five characters, all letters or digits, with at least one
    // digit and two letters.
    if (tail.size() >= 5 && tailDigits >= 1 && tailLetters >= 2 && tailDigits + tailLetters == tail.size()) {
        // item2024, list01 are words with a number, not hashes
        qsizetype k = 0;
        while (k < tail.size() && tail.at(k).isLetter())
            ++k;
        bool digitsOnlyAfter = true;
        for (qsizetype m = k; m < tail.size(); ++m)
            digitsOnlyAfter = digitsOnlyAfter && tail.at(m).isDigit();
        if (!digitsOnlyAfter)
            return true;
    }
    if (caseSwitches >= 2 && digits >= 1)
        return true;
    // At least six characters, digits making up a third or more, and no final digit: "a1b2c3d" (3
    // × 3 ≥ 7, ends in 'd') is a hash, while "list01" is not.
    return letters > 0 && digits > 0 && name.size() >= 6 && digits * 3 >= int(name.size()) &&
           !name.at(name.size() - 1).isDigit();
}

} // namespace mossgrove::propose

/*
 * Runs patterns and list analysis rules over text in the narrow code page. MatchNamedFieldSpans
 * compiles a rule into named groups and records the start and length of each field in each match.
 * MatchNamedFields then copies those views into a Tregpara. The group-listing and collecting
 * functions convert wide input to narrow and hand each match to a callback, and their loops over
 * many matches tick an EventPump so the window keeps responding.
 */
#include "rules/matching.h"

#include "rules/codepage.h"
#include "rules/eventpump.h"
#include "rules/markup.h"
#include "rules/regex.h"
#include "rules/textsearch.h"

#include <array>

namespace mossgrove {

namespace {

// A rule tag and the named group it becomes; <%itemdata%> and <%itemdata1%> share the group
// itemdata1.
struct NamedTag
{
    const char16_t* tag;
    const char* group;
};

// The order of replacement, which is also the order of the fields in each result.
constexpr std::array<NamedTag, 14> kNamedTags{{
    {u"<%fileid%>", "fileid"},
    {u"<%title%>", "title"},
    {u"<%litpic%>", "litpic"},
    {u"<%content%>", "content"},
    {u"<%itemdata%>", "itemdata1"},
    {u"<%itemdata1%>", "itemdata1"},
    {u"<%itemdata2%>", "itemdata2"},
    {u"<%itemdata3%>", "itemdata3"},
    {u"<%itemdata4%>", "itemdata4"},
    {u"<%itemdata5%>", "itemdata5"},
    {u"<%itemdata6%>", "itemdata6"},
    {u"<%itemdata7%>", "itemdata7"},
    {u"<%itemdata8%>", "itemdata8"},
    {u"<%itemdata9%>", "itemdata9"},
}};

// Field names in result order, without the duplicate that <%itemdata%> introduces.
constexpr std::array<const char*, 13> kFieldOrder{
    "fileid",    "title",     "litpic",    "content",   "itemdata1", "itemdata2", "itemdata3",
    "itemdata4", "itemdata5", "itemdata6", "itemdata7", "itemdata8", "itemdata9"};

} // namespace

NamedFieldSpans MatchNamedFieldSpans(const QString& rule, const QByteArray& subject, bool all, QString* error)
{
    NamedFieldSpans result;
    if (rule.isEmpty() || subject.isEmpty())
        return result;
    QString pattern = ExpandVarTag(EscapeRulePattern(rule));
    // Each tag becomes a lazy named group, so <%title%> turns into (?<title>[\s\S]*?). The escape
    // step before it leaves the tags' characters unchanged, so they can still be found here.
    for (const NamedTag& t : kNamedTags)
        pattern =
            ReplaceNoCase(pattern, t.tag, QStringLiteral("(?<%1>[\\s\\S]*?)").arg(QLatin1String(t.group)));
    const QByteArray narrowPattern = ToNarrow(AnchorLazyEnds(pattern));
    const auto re = Regex::Get(narrowPattern, error);
    if (!re)
        return result;
    QList<int> groups;
    // Only fields whose group the pattern has are kept, in kFieldOrder. groups holds their numbers
    // in the same order, so the spans of a match follow names().
    for (const char* name : kFieldOrder) {
        const int group = re->groupNumber(name);
        if (group > 0) {
            result.m_names.append(QByteArray(name));
            groups.append(group);
        }
    }
    // The subject is held so that the spans keep pointing into a live buffer.
    result.m_subject = subject;
    EventPump pump;
    const bool ok = ForEachMatch(
        *re, subject, all,
        [&](const RegexMatch& m) {
            if (all)
                pump.tick();
            // A match without any group is skipped and not counted.
            if (m.groups() < 1)
                return true;
            for (const int g : groups) {
                const qsizetype start = m.start(g);
                result.m_spans.append(start);
                // An unset group stores its negative start with length 0, and value() turns that
                // into an empty view. With 3 fields, field 1 of match 2 sits at slots 2*(2*3+1) =
                // 14 and 15.
                result.m_spans.append(start < 0 ? 0 : m.end(g) - start);
            }
            ++result.m_count;
            return true;
        },
        error);
    // A failed run drops every span and the count, so the result never holds the fields of a
    // partial run; the names stay.
    if (!ok) {
        result.m_spans.clear();
        result.m_count = 0;
    }
    return result;
}

Tregpara MatchNamedFields(const QString& rule, const QString& subject, bool all, QString* error)
{
    Tregpara result;
    if (rule.isEmpty() || subject.isEmpty())
        return result;
    const NamedFieldSpans spans = MatchNamedFieldSpans(rule, ToNarrow(subject), all, error);
    result.reserve(spans.size());
    for (qsizetype m = 0; m < spans.size(); ++m) {
        QList<Tsubpara> element;
        element.reserve(spans.names().size());
        for (qsizetype f = 0; f < spans.names().size(); ++f)
            element.append({spans.names().at(f), spans.value(m, f).toByteArray()});
        result.append(element);
    }
    return result;
}

Tregarray MatchAllGroups(const QString& pattern, const QString& subject, bool all, QString* error)
{
    if (pattern.isEmpty() || subject.isEmpty())
        return {};
    return MatchAllGroupsNarrow(pattern, ToNarrow(subject), all, error);
}

Tregarray MatchAllGroupsNarrow(const QString& pattern, const QByteArray& subject, bool all, QString* error)
{
    Tregarray result;
    if (pattern.isEmpty() || subject.isEmpty())
        return result;
    const QByteArray narrowPattern = ToNarrow(pattern);
    const auto re = Regex::Get(narrowPattern, error);
    if (!re)
        return result;
    EventPump pump;
    const bool ok = ForEachMatch(
        *re, subject, all,
        [&](const RegexMatch& m) {
            // Ticks only when looping over all matches; a single match needs no pumping.
            if (all)
                pump.tick();
            if (m.groups() < 1)
                return true;
            // Sized by the pattern, so a caller may index any group even when an
            // alternation left the last ones unset.
            QStringList element;
            element.reserve(re->captureCount() + 1);
            for (int i = 0; i <= re->captureCount(); ++i)
                element.append(ToWide(m.group(i)));
            result.append(element);
            return true;
        },
        error);
    // A failure partway through drops the matches already collected.
    if (!ok)
        result.clear();
    return result;
}

QString CollectFirstGroups(const QString& pattern, const QString& subject, const QString& separator,
                           bool anchor, QString* error)
{
    if (pattern.isEmpty() || subject.isEmpty())
        return {};
    return ToWide(CollectFirstGroups(pattern, ToNarrow(subject), ToNarrow(separator), anchor, error));
}

QByteArray CollectFirstGroups(const QString& pattern, QByteArray subject, const QByteArray& separator,
                              bool anchor, QString* error)
{
    if (pattern.isEmpty() || subject.isEmpty())
        return {};
    struct Piece
    {
        qsizetype start;
        qsizetype length;
    };
    // Pieces hold places in subject, so nothing is copied until the result is built.
    QList<Piece> pieces;
    EventPump pump;
    const bool ok = ForEachMatch(
        ToNarrow(anchor ? AnchorLazyEnds(pattern) : pattern), subject, true,
        [&](const RegexMatch& m) {
            if (m.groups() != 1)
                return true;
            pump.tick();
            // An unset group is kept as a zero-length piece.
            pieces.append({m.start(1), m.start(1) < 0 ? 0 : m.end(1) - m.start(1)});
            return true;
        },
        error);
    if (!ok || pieces.isEmpty())
        return {};
    // One capture (a list area, most often nearly the whole page) is cut out of the
    // subject's own buffer instead of being copied into a new one.
    if (pieces.size() == 1) {
        // A single empty capture gives an empty result.
        if (pieces[0].length == 0)
            return {};
        // Truncating first and then removing the front leaves exactly the capture in the buffer
        // the subject already owns.
        subject.truncate(pieces[0].start + pieces[0].length);
        subject.remove(0, pieces[0].start);
        return subject;
    }
    QByteArray out;
    for (const Piece& piece : pieces) {
        // The separator is added only once out has text. With a comma, captures "", "a", "b" give
        // a,b, while "a", "", "b" give a,,b.
        if (!out.isEmpty())
            out += separator;
        if (piece.length > 0)
            out.append(subject.constData() + piece.start, piece.length);
    }
    return out;
}

bool RegexTest(const QString& pattern, const QString& subject, QString* error)
{
    if (pattern.isEmpty() || subject.isEmpty())
        return false;
    bool matched = false;
    // Stops at the first match; an invalid pattern leaves matched false.
    ForEachMatch(
        ToNarrow(pattern), ToNarrow(subject), false,
        [&](const RegexMatch&) {
            matched = true;
            return false;
        },
        error);
    return matched;
}

} // namespace mossgrove

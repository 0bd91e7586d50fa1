#include "engine/propose/listrules.h"

#include "base/records.h"
#include "engine/collect/liststage.h"
#include "engine/propose/quietlog.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <optional>

namespace mossgrove::propose {

namespace {

const QString kVar = QStringLiteral("<%var%>");

// A tag or text of the source with whether blanks stand before it.
struct Compact
{
    int tag;
    bool blankBefore;
};

bool isBlankText(const SourceTags& s, int i)
{
    const SourceTag& t = s.at(i);
    return t.kind == SourceTag::Kind::Text && s.text(t).trimmed().isEmpty();
}

// The tags and texts in [from, to], blanks folded into the next one.
QList<Compact> compact(const SourceTags& s, int from, int to)
{
    QList<Compact> out;
    bool blank = false;
    for (int i = std::max(from, 0); i <= to && i < s.size(); ++i) {
        if (isBlankText(s, i)) {
            blank = true;
            continue;
        }
        out.append({i, blank});
        blank = false;
    }
    return out;
}

// The tag or text just before i, skipping blanks; -1 at the start.
std::optional<Compact> previous(const SourceTags& s, int i)
{
    bool blank = false;
    for (int k = i - 1; k >= 0; --k) {
        if (isBlankText(s, k)) {
            blank = true;
            continue;
        }
        return Compact{k, blank};
    }
    return std::nullopt;
}

std::optional<Compact> following(const SourceTags& s, int i)
{
    bool blank = false;
    for (int k = i + 1; k < s.size(); ++k) {
        if (isBlankText(s, k)) {
            blank = true;
            continue;
        }
        return Compact{k, blank};
    }
    return std::nullopt;
}

// What stands between two quoted pieces: a line break (any run of blanks in the page)
// where every entry has blanks there, nothing where none has.
QString gap(const QList<bool>& blanks)
{
    const bool all = std::all_of(blanks.begin(), blanks.end(), [](bool b) { return b; });
    const bool none = std::none_of(blanks.begin(), blanks.end(), [](bool b) { return b; });
    return all ? QStringLiteral("\r\n") : none ? QString() : kVar;
}

bool unstableName(const QString& attr, const QString& value)
{
    if (attr != u"class" && attr != u"id")
        return false;
    for (const QString& part : value.split(u' ', Qt::SkipEmptyParts)) {
        if (IsHashLikeName(part))
            return true;
    }
    // An id numbered per entry (item-17) is a position, not markup.
    return attr == u"id" && value.contains(QRegularExpression(QStringLiteral("\\d")));
}

// One start tag written for all the given tags: values that differ, and names a build
// tool made up, become <%var%>; href becomes hrefMark when one is given. Empty when the
// tags differ in more than values.
QString startTemplate(const SourceTags& s, const QList<int>& tags, const QString& hrefMark)
{
    const SourceTag& first = s.at(tags.first());
    QHash<QString, QString> marks;
    for (const SourceAttr& a : first.attrs) {
        if (a.valueBegin < 0)
            continue;
        if (a.name == u"href" && !hrefMark.isEmpty()) {
            marks.insert(a.name, hrefMark);
            continue;
        }
        const QString value = s.attr(first, a.name);
        bool same = true;
        for (int t : tags)
            same = same && s.attr(s.at(t), a.name) == value;
        if (!same || unstableName(a.name, value))
            marks.insert(a.name, kVar);
    }
    auto write = [&](const SourceTag& t) {
        QString raw = s.text(t).toString();
        for (qsizetype k = t.attrs.size() - 1; k >= 0; --k) {
            const SourceAttr& a = t.attrs.at(k);
            if (a.valueBegin >= 0 && marks.contains(a.name))
                raw.replace(a.valueBegin - t.begin, a.valueEnd - a.valueBegin, marks.value(a.name));
        }
        return raw;
    };
    const QString out = write(first);
    for (int t : tags) {
        const SourceTag& tag = s.at(t);
        if (tag.kind != SourceTag::Kind::Start || tag.name != first.name || write(tag) != out)
            return {};
    }
    return out;
}

// One tag or text written for all the given ones; empty when they cannot share one.
QString tokenTemplate(const SourceTags& s, const QList<int>& tags, const QString& hrefMark = {})
{
    const SourceTag& first = s.at(tags.first());
    for (int t : tags) {
        if (s.at(t).kind != first.kind || s.at(t).name != first.name)
            return {};
    }
    if (first.kind == SourceTag::Kind::Start)
        return startTemplate(s, tags, hrefMark);
    const QString raw = s.text(first).toString();
    for (int t : tags) {
        if (s.text(s.at(t)) != raw)
            return first.kind == SourceTag::Kind::End ? QString() : kVar;
    }
    return raw;
}

// Aligned runs of tags and texts, one per entry, written as one piece of rule; empty when
// they differ in length or kind.
QString runTemplate(const SourceTags& s, const QList<QList<Compact>>& runs, qsizetype count)
{
    QString out;
    for (qsizetype k = 0; k < count; ++k) {
        QList<int> tags;
        QList<bool> blanks;
        for (const auto& run : runs) {
            if (k >= run.size())
                return {};
            tags << run.at(k).tag;
            blanks << run.at(k).blankBefore;
        }
        const QString t = tokenTemplate(s, tags);
        if (t.isEmpty())
            return {};
        if (k > 0)
            out += gap(blanks);
        out += t;
    }
    return out;
}

// Links that differ after the address (an extra attribute on one of them): what they
// share up to the address, the address, and anything up to the end of the tag.
QString looseLinkTemplate(const SourceTags& s, const QList<int>& anchors)
{
    QString before, quote;
    for (int a : anchors) {
        const SourceTag& t = s.at(a);
        const auto href = std::find_if(t.attrs.begin(), t.attrs.end(), [](const SourceAttr& x) {
            return x.name == u"href" && x.valueBegin >= 0;
        });
        if (href == t.attrs.end())
            return {};
        const QString pre = s.source().mid(t.begin, href->valueBegin - t.begin);
        const QString q = href->valueEnd < t.end ? s.source().mid(href->valueEnd, 1) : QString();
        if (a != anchors.first() && (pre != before || q != quote))
            return {};
        before = pre;
        quote = q;
    }
    if (quote != u"\"" && quote != u"'")
        return {};
    return before + QStringLiteral("<%fileid%>") + quote + kVar + u'>';
}

bool startsWithWildcard(const QString& rule)
{
    return rule.startsWith(kVar) || rule.startsWith(QStringLiteral("\r\n"));
}

// The analysis rules to try for the entries, the most stable first.
QStringList titleRules(const SourceTags& s, const ListCandidate& c)
{
    QList<int> anchors;
    for (const auto& item : c.items)
        anchors << item.anchor;
    QString anchor = startTemplate(s, anchors, QStringLiteral("<%fileid%>"));
    if (anchor.isEmpty())
        anchor = looseLinkTemplate(s, anchors);
    if (anchor.isEmpty())
        return {};

    // Inside the link: what precedes the title, the title, and the tag after it.
    QList<QList<Compact>> inners;
    qsizetype titleAt = -1;
    bool aligned = true;
    for (const auto& item : c.items) {
        const int close = s.closingTag(item.anchor);
        QList<Compact> inner = compact(s, item.anchor + 1, close < 0 ? item.anchor + 12 : close);
        qsizetype best = -1, bestLength = 0;
        for (qsizetype k = 0; k < inner.size(); ++k) {
            const SourceTag& t = s.at(inner.at(k).tag);
            if (t.kind == SourceTag::Kind::Text && s.text(t).trimmed().size() > bestLength) {
                best = k;
                bestLength = s.text(t).trimmed().size();
            }
        }
        if (best < 0 || (titleAt >= 0 && best != titleAt) || best + 1 >= inner.size())
            aligned = false;
        titleAt = best;
        inners << inner;
    }
    QStringList bodies;
    if (aligned) {
        QString before = runTemplate(s, inners, titleAt);
        QList<int> after;
        QList<bool> blanks;
        for (const auto& inner : inners) {
            after << inner.at(titleAt + 1).tag;
            blanks << inner.at(titleAt + 1).blankBefore;
        }
        const QString next = tokenTemplate(s, after);
        if ((titleAt == 0 || !before.isEmpty()) && !next.isEmpty() && next != kVar)
            bodies << before + QStringLiteral("<%title%>") + gap(blanks) + next;
    }
    bodies << QStringLiteral("<%title%></a>");

    QStringList out;
    for (const QString& body : bodies) {
        const QString link = anchor + body;
        out << link;
        // The tag just before the link.
        QList<int> before;
        QList<bool> blanks;
        for (const auto& item : c.items) {
            const std::optional<Compact> p = previous(s, item.anchor);
            if (!p)
                break;
            before << p->tag;
            blanks << p->blankBefore;
        }
        if (before.size() == qsizetype(c.items.size())) {
            const QString t = tokenTemplate(s, before);
            if (!t.isEmpty() && t != kVar)
                out << t + gap(blanks) + link;
        }
        // The entry from its own first tag to the link.
        if (c.items.front().element != c.items.front().anchor) {
            QList<QList<Compact>> runs;
            QList<bool> linkBlanks;
            for (const auto& item : c.items) {
                QList<Compact> run = compact(s, item.element, item.anchor);
                linkBlanks << (run.isEmpty() ? false : run.last().blankBefore);
                run.removeLast();
                runs << run;
            }
            const qsizetype count = runs.front().size();
            const QString context = count > 0 ? runTemplate(s, runs, count) : QString();
            if (!context.isEmpty() && !startsWithWildcard(context))
                out << context + gap(linkBlanks) + link;
        }
    }
    out.removeDuplicates();
    // Two tags side by side cannot be told apart; the rule editors refuse them.
    out.removeIf([](const QString& rule) { return rule.contains(QStringLiteral("%><%")); });
    return out;
}

// The area rules to try, the most stable first; the last is the whole page.
QStringList areaRules(const SourceTags& s, const ListCandidate& c)
{
    QList<int> containers;
    for (const auto& item : c.items) {
        if (item.container < 0)
            return {QString()};
        if (!containers.contains(item.container))
            containers << item.container;
    }
    QStringList out;
    const QString open = startTemplate(s, containers, {});
    if (open.isEmpty())
        return {QString()};
    const QString name = s.at(containers.first()).name;
    const QString close = QStringLiteral("</") + name + u'>';
    out << open + QStringLiteral("<%content%>") + close;

    // The real end of the area and what follows it, for areas holding nested tags of
    // their own kind.
    QList<int> ends, nexts;
    QList<bool> endBlanks, nextBlanks;
    for (int c0 : containers) {
        const int end = s.closingTag(c0);
        if (end < 0)
            break;
        ends << end;
        if (const std::optional<Compact> n = following(s, end)) {
            nexts << n->tag;
            nextBlanks << n->blankBefore;
        }
    }
    if (ends.size() == containers.size()) {
        const QString endTag = tokenTemplate(s, ends);
        const QString next = nexts.size() == ends.size() ? tokenTemplate(s, nexts) : QString();
        if (!endTag.isEmpty() && !next.isEmpty() && next != kVar)
            out << open + QStringLiteral("<%content%>") + endTag + gap(nextBlanks) + next;
    }
    // The tag before the area, for an area whose own tag says too little.
    QList<int> before;
    QList<bool> blanks;
    for (int c0 : containers) {
        if (const std::optional<Compact> p = previous(s, c0)) {
            before << p->tag;
            blanks << p->blankBefore;
        }
    }
    if (before.size() == containers.size()) {
        const QString t = tokenTemplate(s, before);
        if (!t.isEmpty() && t != kVar)
            out << t + gap(blanks) + open + QStringLiteral("<%content%>") + close;
    }
    out << QString();
    out.removeDuplicates();
    // Two tags side by side cannot be told apart; the rule editors refuse them.
    out.removeIf([](const QString& rule) { return rule.contains(QStringLiteral("%><%")); });
    return out;
}

int closeness(const QStringList& found, const QStringList& wanted)
{
    const QSet<QString> want(wanted.begin(), wanted.end());
    int score = 0;
    for (const QString& l : found)
        score += want.contains(l) ? 1 : -2;
    return score;
}

} // namespace

ListRun RunListRules(const QString& page, const QString& pageUrl, const ListRules& rules)
{
    QuietLog quiet;
    TRDataFile file;
    file.cj.RLlist = rules.list;
    file.cj.RLlisttitle = rules.listTitle;
    file.cj.Urlfile = rules.urlFile;
    file.cj.getall = true;
    file.cj.len_t = kTitleMin;
    file.cj.lentl = kTitleMax;
    file.listlink = pageUrl;
    ListRun run;
    const QString area = ExtractListArea(file, page);
    ListItems items;
    QRandomGenerator rng(1);
    if (!area.isEmpty() && ExtractListItems(file, area, items, rng)) {
        run.links = items.links;
        run.titles = items.titles;
    }
    return run;
}

QStringList CandidateLinks(const ListCandidate& candidate, const QString& pageUrl)
{
    QStringList out;
    for (const auto& item : candidate.items)
        out << ComposeLink(item.href, pageUrl, candidate.urlFile);
    return out;
}

RuleChoice ChooseListRules(const SourceTags& source, const ListCandidate& candidate, const QString& pageUrl)
{
    RuleChoice best;
    const QStringList wanted = CandidateLinks(candidate, pageUrl);
    const QStringList titles = titleRules(source, candidate);
    int bestCloseness = std::numeric_limits<int>::min();
    for (const QString& area : areaRules(source, candidate)) {
        for (const QString& title : titles) {
            const ListRules rules{area, title, candidate.urlFile};
            ListRun run = RunListRules(source.source(), pageUrl, rules);
            if (run.links == wanted) {
                return RuleChoice{rules, std::move(run), true};
            }
            const int c = closeness(run.links, wanted);
            if (c > bestCloseness) {
                bestCloseness = c;
                best = RuleChoice{rules, std::move(run), false};
            }
        }
    }
    return best;
}

} // namespace mossgrove::propose

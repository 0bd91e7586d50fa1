/*
 * Applies named groups of tidy rules to a collected value. ApplyTidyGroup finds the group body,
 * and ParseTidyRules splits it into (find, replacement) pairs. ApplyTidyRules then runs the pairs
 * in order over the value's narrow form. A rule meeting an empty value goes through
 * ApplyEmptyValueRule, and a <%eq!= rule through ApplyNotEqualRule. Any other find text is built
 * into a pattern and handed to ReplaceByRuleNarrow. After every rule that reaches a non-empty
 * value, leftover <%...%> tags and <[...]> labels are deleted. The editor's preset find texts are
 * also listed here.
 */
#include "rules/tidy.h"

#include "base/clock.h"
#include "base/records.h"
#include "rules/blocks.h"
#include "rules/codepage.h"
#include "rules/labels.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/textsearch.h"
#include "rules/tidyreplace.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace mossgrove {

namespace {

// Stands for an empty find text; such a rule acts only on an empty value.
const QString kNull = QStringLiteral("<%null%>");
// Each itemdata tag of a find text becomes this group: any characters, line breaks included, as
// few as possible.
const QString kLazyGroup = QStringLiteral("([\\s\\S]*?)");

// Group 1 of the first match, or an empty string when nothing matches.
QString firstGroup(const QString& pattern, const QString& text)
{
    const Tregarray m = MatchAllGroups(pattern, text, false);
    return m.isEmpty() ? QString() : m.first().value(1);
}

QString deleteMatches(const QString& text, const QString& pattern)
{
    return RegexReplace(text, pattern, QString(), false, true);
}

// For example, 3 gives "<%itemdata3%>".
QString itemdataTag(int k)
{
    return QStringLiteral("<%itemdata%1%>").arg(k);
}

std::optional<double> readNumber(const QString& text)
{
    bool ok = false;
    // The C locale makes '.' the decimal point whatever the user's locale is; control characters
    // around the number are trimmed first.
    const double v = QLocale::c().toDouble(TrimControl(text), &ok);
    return (ok && std::isfinite(v)) ? std::optional<double>(v) : std::nullopt;
}

bool isLetterIn(const QString& s, char16_t from, char16_t to)
{
    // True only for a single UTF-16 unit within from..to, both ends included.
    return s.size() == 1 && s.at(0).unicode() >= from && s.at(0).unicode() <= to;
}

// Whether value equals one item of a <%eq!=...%> list: the item itself, or a number or
// letter in a range lo-hi (either order).
bool equalsItem(const QString& value, const QString& item)
{
    if (!item.contains(u'-'))
        return !item.isEmpty() && value == item;
    const QStringList pieces = item.split(u'-', Qt::SkipEmptyParts);
    // "5-1" gives two pieces; "1-2-3" gives three and matches nothing.
    if (pieces.size() != 2)
        return false;
    const QString lo = TrimControl(pieces[0]);
    const QString hi = TrimControl(pieces[1]);
    const auto a = readNumber(lo);
    const auto b = readNumber(hi);
    const auto v = readNumber(value);
    if (a && b && v)
        return *v >= std::min(*a, *b) && *v <= std::max(*a, *b);
    // Both ends must be single letters of the same case: "c-a" accepts "b", while "a-Z" is neither
    // upper nor lower and matches nothing.
    const bool upper = isLetterIn(lo, u'A', u'Z') && isLetterIn(hi, u'A', u'Z');
    const bool lower = isLetterIn(lo, u'a', u'z') && isLetterIn(hi, u'a', u'z');
    if ((upper || lower) && value.size() == 1) {
        const char16_t c = value.at(0).unicode();
        const char16_t x = lo.at(0).unicode();
        const char16_t y = hi.at(0).unicode();
        return c >= std::min(x, y) && c <= std::max(x, y);
    }
    return false;
}

struct TagStarts
{
    bool tag = false;   // "<%"
    bool label = false; // "<["
};

// One pass over a long value instead of one search per kind: markup is full of '<'.
TagStarts findTagStarts(const QByteArray& text)
{
    // The scan ends as soon as both kinds have been seen, or when no '<' is left.
    TagStarts found;
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end && !(found.tag && found.label)) {
        p = static_cast<const char*>(std::memchr(p, '<', end - p));
        // A '<' in the last byte cannot start either kind.
        if (!p || p + 1 >= end)
            break;
        found.tag = found.tag || p[1] == '%';
        found.label = found.label || p[1] == '[';
        ++p;
    }
    return found;
}

} // namespace

QList<TidyRule> ParseTidyRules(const QString& body)
{
    QList<TidyRule> rules;
    // Line breaks of the body are carried as <%br%>; ApplyTidyRules turns them back into CR LF.
    const QString marked = ReplaceNoCase(body, u"\r\n", u"<%br%>");
    for (const QString& piece : marked.split(QStringLiteral("<%~%>"), Qt::SkipEmptyParts)) {
        const qsizetype at = piece.indexOf(QStringLiteral("<%=%>"));
        // A piece without <%=%> is dropped; the split is at its first <%=%>, whose length is 5.
        // "a<%=%>b<%~%>c<%=%>" gives (a, b) and (c, "").
        if (at >= 0)
            rules.append({piece.left(at), piece.mid(at + 5)});
    }
    return rules;
}

QString ApplyTidyGroup(const QString& groups, const QString& value, const QString& name,
                       const TRDataFile* article, const Clock& clock, QList<TidyProblem>* problems)
{
    // A blank group name or an empty group body leaves the value unchanged.
    if (TrimControl(name).isEmpty())
        return value;
    const QString body = TrimControl(ExtractBlock(name, groups));
    if (body.isEmpty())
        return value;
    return ApplyTidyRules(ParseTidyRules(body), value, article, clock, problems);
}

QString ApplyTidyRules(const QList<TidyRule>& rules, const QString& value, const TRDataFile* article,
                       const Clock& clock, QList<TidyProblem>* problems)
{
    // Read once, so every rule of this application sees the same time.
    const QDateTime now = clock.now();
    // The value stays in its narrow form from rule to rule; it is converted once each way.
    QByteArray current = ToNarrow(value);
    for (const TidyRule& rule : rules) {
        QString find = ReplaceNoCase(rule.find, u"<%br%>", u"\r\n");
        QString replacement = ReplaceNoCase(rule.replacement, u"<%br%>", u"\r\n");
        // A rule with an empty find text counts as <%null%>.
        if (find.isEmpty())
            find = kNull;
        replacement = ExpandTimeLabels(replacement, now);
        if (article)
            replacement = ExpandDataReferences(*article, replacement, DataReferenceMode::List);

        // An empty value is filled or left empty by ApplyEmptyValueRule alone; the tag clean-up
        // below is skipped for it.
        if (current.isEmpty()) {
            current = ToNarrow(ApplyEmptyValueRule(find, ExpandRandomLabels(replacement), QString()));
            continue;
        }
        // On a value that is not empty, a <%null%> rule does nothing.
        if (find == kNull)
            continue;
        if (ContainsNoCase(find, u"<%eq!=")) {
            current = ToNarrow(ApplyNotEqualRule(ToWide(current), find, ExpandRandomLabels(replacement)));
        } else {
            // Time labels and data references are expanded before EscapeRulePattern, so the text
            // they insert passes through it too.
            QString pattern = ExpandTimeLabels(find, now);
            if (article)
                pattern = ExpandDataReferences(*article, pattern, DataReferenceMode::List);
            pattern = EscapeRulePattern(pattern);
            // <%crlf%> becomes one or more form feeds, line feeds, carriage returns or vertical
            // tabs; <%blank%> becomes one or more spaces, tabs or U+3000.
            pattern = ReplaceNoCase(pattern, u"<%crlf%>", u"[\\f\\n\\r\\v]+");
            pattern = ReplaceNoCase(pattern, u"<%blank%>", u"(?: |\\t|\u3000)+");
            pattern = ExpandVarTag(pattern);
            // A random label in a find text is decided once per application of the rule.
            pattern = ExpandRandomLabels(pattern);
            // The replacement as it is before its $ signs are doubled and its itemdata tags
            // rewritten; ReplaceByRuleNarrow hands it to the <%p=n%>-alone mode.
            const QString unbound = replacement;
            BindItemdataReferences(pattern, replacement);
            pattern = AnchorLazyEnds(pattern);
            QString error;
            current = ReplaceByRuleNarrow(current, pattern, replacement, unbound, &error);
            // On an error the value stays as it was, and the problem is recorded only when the
            // caller asked for problems.
            if (!error.isEmpty() && problems)
                problems->append({rule.find, error});
        }
        // Tags and labels left in the value, from the page or from unresolved references.
        const TagStarts starts = findTagStarts(current);
        if (starts.tag)
            current = RegexReplaceNarrow(current, QByteArrayLiteral("<%[\\s\\S]*?%>"), {}, false, true);
        // Deleting tags can form a label: "<<%x%>[a]>" becomes "<[a]>", so the value is checked
        // again whenever tags were removed.
        if (starts.label || (starts.tag && current.contains("<[")))
            current = RegexReplaceNarrow(current, QByteArrayLiteral("<\\[[\\s\\S]*?\\]>"), {}, false, true);
    }
    return ToWide(current);
}

void BindItemdataReferences(QString& find, QString& replacement)
{
    // Every $ is doubled first, so only the $r references made below act as group references.
    replacement.replace(u'$', QStringLiteral("$$"));
    if (!ContainsNoCase(find, u"<%itemdata")) {
        // With no itemdata tag in the find text, stray tags in either text are deleted and nothing
        // is bound.
        find = deleteMatches(find, QStringLiteral("<%itemdata[\\s\\S]*?%>"));
        replacement = deleteMatches(replacement, QStringLiteral("<%itemdata[\\s\\S]*?%>"));
        return;
    }
    find = ReplaceNoCase(find, u"<%itemdata%>", u"<%itemdata1%>");
    replacement = ReplaceNoCase(replacement, u"<%itemdata%>", u"<%itemdata1%>");
    // The groups are numbered in the order the tags first occur in the find text.
    std::array<qsizetype, 10> position{};
    std::array<int, 10> rank{};
    QList<qsizetype> present;
    for (int k = 1; k <= 9; ++k) {
        position[k] = IndexOfNoCase(find, itemdataTag(k));
        if (position[k] >= 0)
            present.append(position[k]);
    }
    std::sort(present.begin(), present.end());
    for (int k = 1; k <= 9; ++k)
        if (position[k] >= 0)
            rank[k] = static_cast<int>(present.indexOf(position[k])) + 1;
    // Tags that occur only in the replacement keep rank 0 and are left as they are.
    for (int k = 1; k <= 9; ++k)
        if (rank[k] > 0)
            replacement = ReplaceNoCase(replacement, itemdataTag(k), QStringLiteral("$%1").arg(rank[k]));
    for (int k = 1; k <= 9; ++k)
        find = ReplaceNoCase(find, itemdataTag(k), kLazyGroup);
}

QString ApplyEmptyValueRule(const QString& find, const QString& replacement, const QString& current)
{
    // An empty replacement leaves the value as it was.
    if (replacement.isEmpty())
        return current;
    if (find == kNull || find == QStringLiteral("<%var%>"))
        return replacement;
    const QString tag = firstGroup(QStringLiteral("(<%itemdata[\\s\\S]*?%>)"), find);
    // The find must be exactly one itemdata tag (case included) that the replacement mentions:
    // find "<%itemdata1%>" with "x<%itemdata1%>y" gives "xy".
    if (!tag.isEmpty() && tag == find && ContainsNoCase(replacement, tag))
        return deleteMatches(replacement, QStringLiteral("<%itemdata[\\s\\S]*?%>"));
    return current;
}

QString ApplyNotEqualRule(const QString& value, const QString& find, const QString& replacement)
{
    // Only the first <%eq!=...%> of the find is read; an empty list keeps the value.
    const QString list = TrimControl(firstGroup(QStringLiteral("<%eq!=([\\s\\S]*?)%>"), find));
    if (list.isEmpty())
        return value;
    // With "<%eq!=1-10,abc%>", "5" and "abc" are kept, while "x" is replaced.
    const QStringList items = list.contains(u',') ? list.split(u',', Qt::SkipEmptyParts) : QStringList{list};
    for (const QString& item : items)
        if (equalsItem(value, item))
            return value;
    return replacement;
}

QString ExpandDataReferences(const TRDataFile& article, const QString& text, DataReferenceMode mode)
{
    QString out = text;
    if (mode == DataReferenceMode::List) {
        // In List mode a text with no "<[" is returned at once.
        if (!ContainsNoCase(text, u"<["))
            return out;
        out = ReplaceNoCase(out, u"<[列表网址]>", article.listlink);
        out = ReplaceNoCase(out, u"<[文章网址]>", article.link);
        out = ReplaceNoCase(out, u"<[标题]>", article.listTitle);
        out = ReplaceNoCase(out, u"<[缩略图]>", article.litpic);
        // <[附加信息1]> to <[附加信息3]> take the blocks of those names from the article's paras.
        for (int k = 1; k <= 3; ++k) {
            const QString name = QStringLiteral("附加信息%1").arg(k);
            out = ReplaceNoCase(out, QStringLiteral("<[") + name + QStringLiteral("]>"),
                                ExtractBlock(name, article.paras));
        }
        return out;
    }
    for (const TRParaItem& item : article.items)
        if (item.used)
            out = ReplaceNoCase(out, QStringLiteral("<[") + item.name + QStringLiteral("]>"), item.value);
    return out;
}

QList<TidyPreset> TidyPresets()
{
    const QList<TidyPreset> single{
        {QStringLiteral("过滤Iframe"), {QStringLiteral("<iframe<%var%></iframe>")}},
        {QStringLiteral("过滤script脚本"), {QStringLiteral("<script<%var%></script>")}},
        {QStringLiteral("过滤select选单"), {QStringLiteral("<select<%var%></select>")}},
        {QStringLiteral("过滤输入框1"), {QStringLiteral("<input<%var%>>")}},
        {QStringLiteral("过滤输入框2"), {QStringLiteral("<textarea<%var%></textarea>")}},
        {QStringLiteral("过滤object对象"), {QStringLiteral("<object<%var%></object>")}},
        {QStringLiteral("过滤form表单"), {QStringLiteral("<form<%var%></form>")}},
        {QStringLiteral("过滤表格标记"), {QStringLiteral("<t<%var%>>"), QStringLiteral("</t<%var%>>")}},
        {QStringLiteral("过滤层标记"), {QStringLiteral("<div<%var%>>"), QStringLiteral("</div>")}},
        {QStringLiteral("过滤所有链接"), {QStringLiteral("<a<%var%>>"), QStringLiteral("</a>")}},
        {QStringLiteral("过滤字样式"), {QStringLiteral("<font<%var%>>"), QStringLiteral("</font>")}},
        {QStringLiteral("过滤事件脚本"), {QStringLiteral(" on<%var%>=\"<%var%>\"")}},
    };
    // The default entry gathers the finds of every single filter, in their order.
    QStringList defaults;
    for (const TidyPreset& p : single)
        defaults += p.finds;
    QList<TidyPreset> all{{QStringLiteral("默认整理规则"), defaults},
                          {QStringLiteral("过滤全部Html标记"), {QStringLiteral("<<%var%>>")}}};
    all += single;
    // The whole-table and whole-div filters come after the single filters and are not part of the
    // default entry.
    all.append({QStringLiteral("过滤表格"), {QStringLiteral("<table<%var%></table>")}});
    all.append({QStringLiteral("过滤层"), {QStringLiteral("<div<%var%></div>")}});
    return all;
}

QStringList DefaultTidyFinds()
{
    // Relies on "默认整理规则" being the first entry of TidyPresets.
    return TidyPresets().first().finds;
}

} // namespace mossgrove

#include "engine/propose/itemrules.h"

#include "base/records.h"
#include "engine/collect/dataitems.h"
#include "engine/propose/quietlog.h"

#include <QRegularExpression>

namespace mossgrove::propose {

namespace {

// Longest context worth quoting: rules are read and edited by people.
constexpr int kMaxContext = 160;

int occurrences(const QString& haystack, const QString& needle)
{
    int n = 0;
    for (qsizetype at = haystack.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = haystack.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
        ++n;
    return n;
}

// A loaded rule may be trimmed of control characters and blanks at both ends, so the
// rule may not begin or end with one; nor may it hold a tag of the rule language by
// accident.
bool quotable(const QString& text, bool atStart)
{
    if (text.isEmpty() || text.contains(QStringLiteral("<%")) || text.contains(QStringLiteral("%>")))
        return false;
    const QChar edge = atStart ? text.at(0) : text.at(text.size() - 1);
    return edge.unicode() > 0x20;
}

// The start tag just before the value on every sample, written once with the attribute
// values that differ as <%var%>; empty when the value does not follow a start tag
// everywhere or the tags differ in more than values.
QString openingTagTemplate(const QStringList& sources, const QList<ValueSpan>& spans)
{
    static const QRegularExpression attribute(
        QStringLiteral("([\\w:-]+\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"));
    QList<QStringList> values;
    QString shape0;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QString& s = sources[i];
        const int begin = spans[i].begin;
        if (begin < 1 || s.at(begin - 1) != u'>')
            return {};
        const qsizetype open = s.lastIndexOf(u'<', begin - 1);
        if (open < 0 || s.at(open + 1) == u'/')
            return {};
        const QString tag = s.mid(open, begin - open);
        // The tag with each value cut out, and the values.
        QString shape;
        QStringList vals;
        qsizetype at = 0;
        for (auto it = attribute.globalMatch(tag); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            int g = 2;
            while (g <= 4 && m.capturedStart(g) < 0)
                ++g;
            shape += tag.mid(at, m.capturedStart(g) - at) + QStringLiteral("\x01");
            vals << m.captured(g);
            at = m.capturedEnd(g);
        }
        shape += tag.mid(at);
        if (i > 0 && shape != shape0)
            return {};
        shape0 = shape;
        values << vals;
    }
    QString out;
    const QStringList pieces = shape0.split(QChar(1));
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        out += pieces[k];
        if (k + 1 == pieces.size())
            break;
        bool same = true;
        for (const QStringList& v : values)
            same = same && v[k] == values.first()[k];
        out += same ? values.first()[k] : QStringLiteral("<%var%>");
    }
    return out.contains(QStringLiteral("<%var%>")) ? out : QString();
}

} // namespace

QStringList ItemValues(const QString& name, const QString& rule, const QStringList& sources)
{
    QuietLog quiet;
    QStringList out;
    for (const QString& source : sources) {
        TRParaItem item;
        item.name = name;
        item.rule = rule;
        TRDataFile file;
        file.pageSources = QStringList{source};
        out << ExtractItemValue(item, file);
    }
    return out;
}

QString ContextRule(const QStringList& sources, const QList<ValueSpan>& spans)
{
    if (sources.isEmpty() || sources.size() != spans.size())
        return {};
    for (const ValueSpan& s : spans) {
        if (!s.valid())
            return {};
    }
    const QString& first = sources.first();
    const ValueSpan& f = spans.first();
    // How far the text before (after) the value is the same on every sample.
    int before = 0;
    while (before < kMaxContext && f.begin - before - 1 >= 0) {
        const QChar c = first.at(f.begin - before - 1);
        bool same = true;
        for (qsizetype i = 1; i < sources.size() && same; ++i) {
            const int at = spans[i].begin - before - 1;
            same = at >= 0 && sources[i].at(at) == c;
        }
        if (!same)
            break;
        ++before;
    }
    int after = 0;
    while (after < kMaxContext && f.end + after < first.size()) {
        const QChar c = first.at(f.end + after);
        bool same = true;
        for (qsizetype i = 1; i < sources.size() && same; ++i) {
            const int at = spans[i].end + after;
            same = at < sources[i].size() && sources[i].at(at) == c;
        }
        if (!same)
            break;
        ++after;
    }

    // Prefixes from the shortest that starts a tag (or a word after a tag) and occurs once.
    QStringList prefixes;
    for (int length = 1; length <= before; ++length) {
        const QString p = first.mid(f.begin - length, length);
        if (!quotable(p, true))
            continue;
        const QChar outside = f.begin - length - 1 >= 0 ? first.at(f.begin - length - 1) : QChar(u'>');
        if (p.at(0) != u'<' && length != before && !outside.isSpace() && outside != u'>')
            continue;
        bool once = true;
        for (const QString& s : sources)
            once = once && occurrences(s, p) == 1;
        if (once)
            prefixes << p;
    }
    // A tag makes the steadiest start; then the shortest.
    std::stable_sort(prefixes.begin(), prefixes.end(), [](const QString& a, const QString& b) {
        return (a.at(0) == u'<') > (b.at(0) == u'<');
    });
    prefixes = prefixes.mid(0, 3);
    // Suffixes from the shortest that ends a tag; unique ones first.
    QStringList unique, firstAfter;
    for (int length = 1; length <= after; ++length) {
        const QString x = first.mid(f.end, length);
        const QChar outside = f.end + length < first.size() ? first.at(f.end + length) : QChar(u'<');
        if (!quotable(x, false) ||
            (x.at(x.size() - 1) != u'>' && length != after && !outside.isSpace() && outside != u'<'))
            continue;
        bool ok = true, once = true;
        for (qsizetype i = 0; i < sources.size() && ok; ++i) {
            ok = sources[i].indexOf(x, spans[i].begin, Qt::CaseInsensitive) == spans[i].end;
            once = once && occurrences(sources[i], x) == 1;
        }
        if (!ok)
            continue;
        (once ? unique : firstAfter) << x;
    }
    const auto byTagEnd = [](const QString& a, const QString& b) {
        return a.endsWith(u'>') > b.endsWith(u'>');
    };
    std::stable_sort(unique.begin(), unique.end(), byTagEnd);
    std::stable_sort(firstAfter.begin(), firstAfter.end(), byTagEnd);
    unique = unique.mid(0, 2);
    const QStringList suffixes = unique + firstAfter.mid(0, 3);

    QStringList wanted;
    for (qsizetype i = 0; i < sources.size(); ++i)
        wanted << sources[i].mid(spans[i].begin, spans[i].end - spans[i].begin);
    // The tag that opens the value, its differing values (a number per article) as <%var%>.
    if (const QString opening = openingTagTemplate(sources, spans); !opening.isEmpty())
        prefixes << opening;
    for (const QString& p : prefixes) {
        for (const QString& x : suffixes) {
            const QString rule = p + QStringLiteral("<%content%>") + x;
            if (ItemValues(QStringLiteral("正文"), rule, sources) == wanted)
                return rule;
        }
    }
    return {};
}

} // namespace mossgrove::propose

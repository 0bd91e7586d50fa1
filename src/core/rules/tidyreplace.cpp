#include "rules/tidyreplace.h"

#include "rules/codepage.h"
#include "rules/eventpump.h"
#include "rules/labels.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/regex.h"
#include "rules/textsearch.h"
#include "rules/tidy.h"

#include <QList>
#include <algorithm>
#include <climits>

namespace mossgrove {

namespace {

struct Hit
{
    qsizetype start;
    qsizetype end;
    QByteArrayList groups; // index 0 the whole match
};

// The groups of each hit are kept only when the replacement refers to them.
bool collectHits(const QByteArray& pattern, const QByteArray& subject, bool keepGroups, QList<Hit>& hits,
                 int& captureCount, QString* error)
{
    const auto re = Regex::Get(pattern, error);
    if (!re)
        return false;
    captureCount = re->captureCount();
    return ForEachMatch(
        *re, subject, true,
        [&](const RegexMatch& m) {
            Hit hit{m.start(), m.end(), {}};
            for (int i = 0; keepGroups && i <= captureCount; ++i)
                hit.groups.append(m.group(i));
            hits.append(hit);
            return true;
        },
        error);
}

// The replacement for one match. A random label in it is decided afresh for every match.
class ReplacementText
{
public:
    explicit ReplacementText(const QString& replacement)
        : m_text(replacement), m_random(ContainsNoCase(replacement, u"<%r=")), m_fixed(ToNarrow(replacement))
    {
    }
    QByteArray forMatch(const Hit& hit, int captureCount) const
    {
        const QByteArray text = m_random ? ToNarrow(ExpandRandomLabels(m_text)) : m_fixed;
        return ExpandReferences(text, captureCount, [&hit](int i) { return hit.groups.value(i); });
    }

private:
    QString m_text;
    bool m_random;
    QByteArray m_fixed;
};

// Replaces the hits whose entry in chosen is true (all when chosen is empty).
QByteArray replaceHits(const QByteArray& subject, const QList<Hit>& hits, const QList<bool>& chosen,
                       const QString& replacement, int captureCount)
{
    const ReplacementText text(replacement);
    QByteArray out;
    out.reserve(subject.size());
    qsizetype copied = 0;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        if (!chosen.isEmpty() && !chosen[i])
            continue;
        out.append(subject.constData() + copied, hits[i].start - copied);
        out += text.forMatch(hits[i], captureCount);
        copied = hits[i].end;
    }
    out.append(subject.constData() + copied, subject.size() - copied);
    return out;
}

// The number of places of a <%p=n%> or <%p=min-max%> argument; 1 when it does not read.
qint64 placeCount(const QString& argument)
{
    if (!argument.contains(u'-')) {
        bool ok = false;
        const qint64 n = TrimControl(argument).toLongLong(&ok);
        return ok ? std::clamp<qint64>(n, 0, INT_MAX) : 1;
    }
    const QStringList pieces = argument.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return 1;
    bool okA = false;
    bool okB = false;
    const qint64 a = TrimControl(pieces[0]).toLongLong(&okA);
    const qint64 b = TrimControl(pieces[1]).toLongLong(&okB);
    if (!okA || !okB)
        return 1;
    return std::clamp<qint64>(RandomBetween(a, b), 0, INT_MAX);
}

QString placeArgument(const QString& find)
{
    const Tregarray m = MatchAllGroups(QStringLiteral("<%p=([\\s\\S]*?)%>"), find, false);
    return m.isEmpty() ? QString() : m.first().value(1);
}

QByteArray plainMode(const QByteArray& subject, const QString& find, const QString& replacement,
                     QString* error)
{
    QList<Hit> hits;
    int captureCount = 0;
    if (!collectHits(ToNarrow(find), subject, replacement.contains(u'$'), hits, captureCount, error))
        return subject;
    if (hits.isEmpty())
        return subject;
    return replaceHits(subject, hits, {}, replacement, captureCount);
}

// Replaces exactly count of the matches of the rest of the find text, spread over the value.
QByteArray countedMode(const QByteArray& subject, const QString& find, const QString& replacement,
                       QString* error)
{
    const qint64 count = placeCount(placeArgument(find));
    if (count == 0)
        return subject;
    const QString place = RegexReplace(find, QStringLiteral("<%p=[\\s\\S]*?%>"), QString(), false, true);
    QList<Hit> hits;
    int captureCount = 0;
    if (!collectHits(ToNarrow(place), subject, replacement.contains(u'$'), hits, captureCount, error))
        return subject;
    const qint64 n = hits.size();
    if (n == 0)
        return subject;
    QList<bool> chosen;
    if (n > count) {
        chosen.fill(false, n);
        const qint64 gap = n / count;
        qint64 inserted = 0;
        qint64 skipped = 0;
        // Each match is taken with probability 1/(gap+1) until the skips are used up;
        // from then on every remaining match is taken, so exactly count are replaced.
        for (qint64 i = 0; i < n && inserted < count; ++i) {
            if (skipped >= n - count) {
                chosen[i] = true;
            } else if (RandomBetween(0, gap) == 1) {
                chosen[i] = true;
                ++inserted;
            } else {
                ++skipped;
            }
        }
    }
    return replaceHits(subject, hits, chosen, replacement, captureCount);
}

const QString kTagPattern = QStringLiteral("<a[\\s\\S]*?<\\/a>|<[\\s\\S]*?>");

// Puts the remembered tags back in place of their <k> placeholders.
QString restoreTags(QStringView text, const QStringList& tags)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'<') {
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j).isDigit())
                ++j;
            if (j > i + 1 && j < text.size() && text.at(j) == u'>') {
                bool ok = false;
                const int k = text.mid(i + 1, j - i - 1).toInt(&ok);
                if (ok && k >= 1 && k <= tags.size()) {
                    out += tags[k - 1];
                    i = j + 1;
                    continue;
                }
            }
        }
        out += text.at(i++);
    }
    return out;
}

// Inserts the replacement at count random places of the value, never inside a tag or a
// link, between two digits, or between the halves of a surrogate pair.
QByteArray positionMode(const QByteArray& subject, const QString& find, const QString& unbound)
{
    qint64 count = placeCount(placeArgument(find));
    if (count == 0)
        return subject;

    // Whole links and single tags stand aside as numbered placeholders while places are chosen.
    QByteArray protectedNarrow;
    QStringList tags;
    qsizetype copied = 0;
    const bool ok = ForEachMatch(kTagPattern.toLatin1(), subject, true, [&](const RegexMatch& m) {
        protectedNarrow.append(subject.constData() + copied, m.start() - copied);
        tags.append(ToWide(m.group(0)));
        protectedNarrow += '<' + QByteArray::number(tags.size()) + '>';
        copied = m.end();
        return true;
    });
    if (ok) {
        protectedNarrow.append(subject.constData() + copied, subject.size() - copied);
    } else {
        protectedNarrow = subject;
        tags.clear();
    }
    const QString text = ToWide(protectedNarrow);
    const qsizetype visible = RegexReplace(text, kTagPattern, QString(), false, true).size();
    count = std::min<qint64>(count, visible);
    if (count <= 0)
        return subject;
    const qsizetype total = text.size();

    // The insertion is literal: group references have nothing to refer to here.
    QString insertion = unbound;
    insertion.replace(QStringLiteral("\\$"), QStringLiteral("<%\\$%>"));
    insertion = RegexReplace(insertion, QStringLiteral("\\$\\d"), QString(), false, true);
    insertion.replace(QStringLiteral("<%\\$%>"), QStringLiteral("\\$"));

    // lastOpen[i] / lastClose[i]: index of the last '<' / '>' among the first i characters.
    QList<qsizetype> lastOpen(total + 1, -1);
    QList<qsizetype> lastClose(total + 1, -1);
    for (qsizetype i = 0; i < total; ++i) {
        lastOpen[i + 1] = text.at(i) == u'<' ? i : lastOpen[i];
        lastClose[i + 1] = text.at(i) == u'>' ? i : lastClose[i];
    }
    const auto isAsciiDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Position p (1 ... total+1) is the place before character p.
    const auto acceptable = [&](qsizetype p) {
        if (p == 1 || p == total + 1)
            return true;
        const QChar before = text.at(p - 2);
        const QChar after = text.at(p - 1);
        if (isAsciiDigit(before) && isAsciiDigit(after))
            return false;
        if (before.isHighSurrogate() && after.isLowSurrogate())
            return false;
        const qsizetype open = lastOpen[p - 1];
        return !(open >= 0 && open > lastClose[p - 1]);
    };
    QList<qsizetype> places;
    EventPump pump;
    for (qint64 c = 0; c < count; ++c) {
        qsizetype p = RandomBetween(1, total + 1);
        while (!acceptable(p))
            ++p;
        places.append(p);
        pump.tick();
    }
    std::sort(places.begin(), places.end());

    QString out;
    qsizetype from = 1;
    for (qsizetype p : places) {
        out += restoreTags(QStringView(text).mid(from - 1, p - from), tags);
        out += ExpandRandomLabels(insertion);
        from = p;
    }
    out += restoreTags(QStringView(text).mid(from - 1), tags);
    return ToNarrow(out);
}

} // namespace

QByteArray ReplaceByRuleNarrow(const QByteArray& value, const QString& find, const QString& replacement,
                               const QString& unboundReplacement, QString* error)
{
    if (!ContainsNoCase(find, u"<%p"))
        return plainMode(value, find, replacement, error);
    if (RegexReplace(find, QStringLiteral("<%p=[\\s\\S]*?%>"), QString(), false, true).isEmpty())
        return positionMode(value, find, unboundReplacement);
    return countedMode(value, find, replacement, error);
}

QString ReplaceByRule(const QString& value, const QString& find, const QString& replacement,
                      const QString& unboundReplacement, QString* error)
{
    const QByteArray narrow = ToNarrow(value);
    const QByteArray result = ReplaceByRuleNarrow(narrow, find, replacement, unboundReplacement, error);
    return result == narrow ? value : ToWide(result);
}

} // namespace mossgrove

/*
 * Expands the time and random labels of a rule text, and builds or checks label text. A time label
 * goes through formatTime, which reads one instant and rewrites its format token by token. A
 * random label first picks one item of a comma list, then turns an a-b item into a value through
 * pickFromRange and RandomBetween. CheckLabelUsage runs a series of checks chosen by mode and
 * returns the first misuse as a TPosMsg; firstGroup and report turn a regex hit into a position
 * and a length.
 */
#include "rules/labels.h"

#include "base/clock.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

#include <QRandomGenerator>
#include <array>
#include <limits>

namespace mossgrove {

namespace {

// Indexed by the value of an ASCII digit, so kChineseDigits[7] is the character for seven.
constexpr std::array<char16_t, 10> kChineseDigits{u'零', u'一', u'二', u'三', u'四',
                                                  u'五', u'六', u'七', u'八', u'九'};

QString chineseDigits(const QString& decimal)
{
    QString out;
    for (QChar c : decimal)
        out += (c >= u'0' && c <= u'9') ? QChar(kChineseDigits[c.unicode() - u'0']) : c;
    return out;
}

// 0 ... 59: tens digit + 十 + units digit, the tens digit left out for 10 ... 19 and the
// units digit left out when it is 0.
QString chineseNumeral(int n)
{
    if (n < 10)
        return QString(QChar(kChineseDigits[n]));
    QString out;
    // The tens digit is written only from 20 up: 25 gives 二十五, 15 gives 十五 and 30 gives 三十.
    if (n / 10 > 1)
        out += QChar(kChineseDigits[n / 10]);
    out += u'十';
    if (n % 10)
        out += QChar(kChineseDigits[n % 10]);
    return out;
}

// Pads to at least two digits with a leading zero, so 7 gives "07"; 100 or more keeps all its
// digits.
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString formatTime(const QString& format, const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    const QString year = QString::number(date.year());
    const int weekday = date.dayOfWeek() % 7; // Sunday first
    static const std::array<const char16_t*, 7> chineseDays{u"星期日", u"星期一", u"星期二", u"星期三",
                                                            u"星期四", u"星期五", u"星期六"};
    static const std::array<const char16_t*, 7> englishDays{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                            u"Thursday", u"Friday", u"Saturday"};
    // The local clock time read as if it were UTC: no time-zone correction.
    const qint64 localMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // Rounds to the nearest whole second, with halves going upward: 1500 ms gives 2, -1500 gives
    // -1 and -1501 gives -2.
    const qint64 seconds = localMs >= 0 ? (localMs + 500) / 1000 : -((-localMs + 499) / 1000);

    // Tried in this order at every position, so the longer form of a letter wins.
    const std::array<std::pair<QStringView, QString>, 24> tokens{{
        {u"YYYY", chineseDigits(year.left(4))},
        {u"YY", chineseDigits(year.left(2))},
        {u"Y", chineseDigits(year.left(4))},
        {u"M", chineseNumeral(date.month())},
        {u"D", chineseNumeral(date.day())},
        {u"H", chineseNumeral(time.hour())},
        {u"I", chineseNumeral(time.minute())},
        {u"S", chineseNumeral(time.second())},
        {u"W", QString::fromUtf16(chineseDays[weekday])},
        {u"yyyy", year},
        {u"yy", twoDigits(date.year() % 100)},
        {u"y", year},
        {u"mm", twoDigits(date.month())},
        {u"m", QString::number(date.month())},
        {u"dd", twoDigits(date.day())},
        {u"d", QString::number(date.day())},
        {u"hh", twoDigits(time.hour())},
        {u"h", QString::number(time.hour())},
        {u"ii", twoDigits(time.minute())},
        {u"i", QString::number(time.minute())},
        {u"ss", twoDigits(time.second())},
        {u"s", QString::number(time.second())},
        {u"w", QString::fromUtf16(englishDays[weekday])},
        {u"u", QString::number(seconds)},
    }};
    QString out;
    const QStringView rest(format);
    for (qsizetype i = 0; i < rest.size();) {
        bool matched = false;
        for (const auto& [token, value] : tokens) {
            if (rest.mid(i).startsWith(token)) {
                out += value;
                i += token.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += rest.at(i++);
    }
    return out;
}

bool isLetterOfCase(QStringView s, char16_t from, char16_t to)
{
    return s.size() == 1 && s.at(0).unicode() >= from && s.at(0).unicode() <= to;
}

QString pickFromRange(const QString& v)
{
    // A range needs exactly two non-empty pieces around dashes; anything else, such as 1-2-3, is
    // returned as written.
    const QStringList pieces = v.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return v;
    const QString lo = TrimControl(pieces[0]);
    const QString hi = TrimControl(pieces[1]);
    bool okLo = false;
    bool okHi = false;
    const qint64 a = lo.toLongLong(&okLo);
    const qint64 b = hi.toLongLong(&okHi);
    // When both bounds are numbers the result is a number between them, in either order, so 9-3
    // gives 3 to 9.
    if (okLo && okHi)
        return QString::number(RandomBetween(a, b));
    // Two letters of the same case give a letter between them; A-z or 3-x fall through and are
    // returned unchanged.
    if ((isLetterOfCase(lo, u'A', u'Z') && isLetterOfCase(hi, u'A', u'Z')) ||
        (isLetterOfCase(lo, u'a', u'z') && isLetterOfCase(hi, u'a', u'z')))
        return QString(QChar(static_cast<char16_t>(RandomBetween(lo.at(0).unicode(), hi.at(0).unicode()))));
    return v;
}

QString firstGroup(const QString& pattern, const QString& text)
{
    const Tregarray m = MatchAllGroups(pattern, text, false);
    return m.isEmpty() ? QString() : m.first().value(1);
}

// The position is where FindText places the found text. The length is passed separately because
// some callers report a span longer or shorter than the text searched for.
TPosMsg report(const QString& text, const QString& found, int length, const QString& message = {})
{
    return {static_cast<int>(FindText(found, text, false)), length, message};
}

// An unclosed tag (a second opening before the first one closed) or an unopened one.
bool findUnbalanced(const QString& text, const QString& unclosed, const QString& unopened, TPosMsg& out)
{
    // The unclosed pattern is tried first, so when a text has both faults the unclosed one is
    // reported.
    for (const QString& pattern : {unclosed, unopened}) {
        const QString found = firstGroup(pattern, text);
        if (!found.isEmpty()) {
            out = report(text, found, static_cast<int>(found.size()));
            return true;
        }
    }
    return false;
}

} // namespace

QString ExpandTimeLabels(const QString& text, const QDateTime& now)
{
    // Checked before any regex work, so text without a time label comes back untouched at little
    // cost.
    if (!ContainsNoCase(text, u"<[time="))
        return text;
    QString result = text;
    for (const QStringList& m : MatchAllGroups(QStringLiteral("<\\[time=([\\s\\S]*?)\\]>"), text, true))
        result.replace(m.at(0), formatTime(TrimControl(m.at(1)), now), Qt::CaseSensitive);
    return result;
}

QString ExpandTimeLabels(const QString& text, const Clock& clock)
{
    if (!ContainsNoCase(text, u"<[time="))
        return text;
    return ExpandTimeLabels(text, clock.now());
}

qint64 RandomBetween(qint64 lo, qint64 hi)
{
    if (lo > hi)
        std::swap(lo, hi);
    // The width of the range is taken in unsigned arithmetic, which holds it even for the full
    // qint64 range, where a signed difference would overflow. For lo -3 and hi 2 the span is 5, so
    // the offset falls in 0 ... 5.
    const quint64 span = static_cast<quint64>(hi) - static_cast<quint64>(lo);
    auto* rng = QRandomGenerator::global();
    // A span of 2^64-1 would make span + 1 wrap to zero, so the full range takes any 64-bit value
    // directly.
    const quint64 offset =
        span == std::numeric_limits<quint64>::max() ? rng->generate64() : rng->bounded(span + 1);
    return static_cast<qint64>(static_cast<quint64>(lo) + offset);
}

QString ExpandRandomLabels(const QString& text)
{
    if (!ContainsNoCase(text, u"<%r="))
        return text;
    QString result = text;
    for (const QStringList& m : MatchAllGroups(QStringLiteral("<%r=([\\s\\S]*?)%>"), text, true)) {
        QString v = TrimControl(m.at(1));
        // Comma items are picked first, so 1-5,x picks either 1-5 or x; a picked 1-5 then gives a
        // number.
        if (v.contains(u',')) {
            const QStringList items = v.split(u',', Qt::SkipEmptyParts);
            // A list without any item has nothing to pick: the label yields nothing.
            v = items.isEmpty() ? QString() : items.at(RandomBetween(0, items.size() - 1));
        }
        if (v.contains(u'-'))
            v = pickFromRange(v);
        // Only the first remaining copy of the label is replaced, so each identical label gets its
        // own pick in turn.
        const qsizetype at = result.indexOf(m.at(0), 0, Qt::CaseSensitive);
        if (at >= 0)
            result.replace(at, m.at(0).size(), v);
    }
    return result;
}

QString ZeroPad(qint64 value, int width)
{
    // The sign is split off so the zeros go between it and the digits. For -42 at width 5 the
    // digits are 42, two zeros are missing, and the result is -0042.
    QString digits = value < 0 ? QString::number(value).mid(1) : QString::number(value);
    const qsizetype sign = value < 0 ? 1 : 0;
    const qsizetype missing = std::min<qsizetype>(width - sign - digits.size(), 20);
    if (missing > 0)
        digits.prepend(QString(missing, u'0'));
    return sign ? u'-' + digits : digits;
}

QString BuildLabel(const QString& argument, const QString& kind)
{
    const QString arg = TrimControl(argument);
    if (arg.isEmpty())
        return {};
    static const std::array<std::array<const char16_t*, 3>, 8> kinds{{
        {u"data", u"<[", u"]>"},
        {u"time", u"<[time=", u"]>"},
        {u"noeq", u"<%eq!=", u"%>"},
        {u"varnoin", u"<%var!=", u"%>"},
        {u"random", u"<%r=", u"%>"},
        {u"randompos", u"<%p=", u"%>"},
        {u"step", u"<%s=", u"%>"},
        {u"steploop", u"<%l=", u"%>"},
    }};
    // The kind is compared case-sensitively with the first entry of each row, so BuildLabel("5-9",
    // "random") gives <%r=5-9%>.
    for (const auto& k : kinds)
        if (kind == QStringView(k[0]))
            return QString::fromUtf16(k[1]) + arg + QString::fromUtf16(k[2]);
    return {};
}

TPosMsg CheckLabelUsage(const QString& text, int mode)
{
    TPosMsg out;
    // Modes 0, 1 and 3 share the <% and %> balance check, and any fault it finds is returned
    // before the checks of the mode itself.
    if (mode == 0 || mode == 1 || mode == 3) {
        if (findUnbalanced(text, QStringLiteral("(<%[^(?:%>)]*?<%)"), QStringLiteral("(%>[^(?:<%)]*?%>)"),
                           out))
            return out;
    }
    switch (mode) {
    case 0:
        if (FindText(QStringLiteral("%><%"), text, false) > 0)
            return report(text, QStringLiteral("%><%"), 4);
        break;
    case 1: {
        // Two wildcards side by side cannot be told apart, whatever their numbers.
        const QString copy = RegexReplace(text, QStringLiteral("<%itemdata\\d%>"),
                                          QStringLiteral("<%itemdata1%>"), false, true);
        for (const QString& twin :
             {QStringLiteral("<%var%><%var%>"), QStringLiteral("<%itemdata1%><%itemdata1%>"),
              QStringLiteral("<%var%><%itemdata1%>"), QStringLiteral("<%itemdata1%><%var%>")}) {
            if (FindText(twin, copy, false) > 0)
                return report(copy, twin, static_cast<int>(twin.size()));
        }
        const QString trimmed = TrimControl(text);
        // An eq label must make up the whole trimmed text. If any text surrounds it, the fault is
        // reported at the label, with the label's length.
        if (FindText(QStringLiteral("<%eq"), text, false) > 0) {
            const QString eq = firstGroup(QStringLiteral("(<%eq!=[\\s\\S]*?%>)"), text);
            if (eq != trimmed)
                return report(text, QStringLiteral("<%eq"), static_cast<int>(eq.size()));
        }
        if (FindText(QStringLiteral("<%null%>"), text, false) > 0 && trimmed != QStringLiteral("<%null%>"))
            return report(text, QStringLiteral("<%null%>"), 8);
        break;
    }
    case 2:
        // Mode 2 checks only the balance of <[ and ]>; out keeps its zero position when neither
        // pattern finds anything.
        findUnbalanced(text, QStringLiteral("(<\\[[^(?:\\]>)]*?<\\[)"),
                       QStringLiteral("(\\]>[^(?:<\\[)]*?\\]>)"), out);
        break;
    case 3:
        // Mode 3 allows a single <%l= loop label; from the second one on, the first loop label is
        // reported with a message.
        if (CountOccurrences(QStringLiteral("<%l="), text, false) >= 2) {
            const QString loop = firstGroup(QStringLiteral("(<%l=[\\s\\S]*?%>)"), text);
            return report(text, loop, static_cast<int>(loop.size()), QStringLiteral("，不能重复使用子循环"));
        }
        break;
    default:
        break;
    }
    return out;
}

} // namespace mossgrove

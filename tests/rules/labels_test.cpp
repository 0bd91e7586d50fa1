/*
 * Exercises label expansion in rule text: time labels `<[time=...]>` formatted from one instant,
 * random labels `<%r=...%>` drawn from choices or ranges, and step counters `<%s=...%>` and
 * `<%l=...%>`. Step counters keep their state inside the label argument, which each use rewrites.
 * The file also covers previews of step expansions, zero padding, label building and the checks
 * that report the first misuse of a label. A stopped clock makes every time-dependent result
 * repeatable. Step tests pass the same mutable QString to successive calls, so each call sees the
 * counters the previous call stored.
 */
#include "fixedclock.h"
#include "rules/labels.h"
#include "rules/steplabels.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::FixedClock;

namespace {

// Builds a local date-time from calendar parts, with the time of day defaulting to midnight, so
// each case reads as plain numbers.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

// Lower-case tokens give digits: doubled letters pad to two digits (05) and single letters do not
// (5). Upper-case tokens give Chinese numerals or names. Letters that are not tokens, like x and z
// in "xyz", pass through unchanged. The label name matches without case, and an unclosed label
// stays literal. The u token gives seconds since 1970-01-01, so one day and one second later
// yields 86401.
TEST(ExpandTimeLabels, TokensAndTheirValues)
{
    struct Case
    {
        QDateTime now;
        const char* text;
        const char* expected;
    };
    // 2024-05-07 is a Tuesday, which the W and w cases rely on.
    const QDateTime tuesday = at(2024, 5, 7, 13, 5, 9);
    const Case cases[] = {
        {tuesday, "<[time=yyyy-mm-dd hh:ii:ss]>", "2024-05-07 13:05:09"},
        {tuesday, "<[time=y/m/d h:i:s]>", "2024/5/7 13:5:9"},
        {tuesday, "<[time=Y年M月D日]>", "二零二四年五月七日"},
        {tuesday, "<[time=yy]>|<[time=YY]>|<[time=YYYY]>", "24|二零|二零二四"},
        {at(2024, 12, 20, 23, 59, 10), "<[time=M D H I S]>", "十二 二十 二十三 五十九 十"},
        {at(2024, 1, 1, 0, 0, 0), "<[time=H:I]>", "零:零"},
        {tuesday, "<[time=W w]>", "星期二 Tuesday"},
        // Weekday names keep their letters: "Sunday" and "Saturday" hold the token u.
        {at(2024, 5, 5), "<[time=w]>", "Sunday"},
        {at(2024, 5, 11), "<[time= w,d ]>", "Saturday,11"},
        {at(1970, 1, 2, 0, 0, 1), "<[time=u]>", "86401"},
        {tuesday, "<[TIME=yyyy]> <[time=xyz]>", "2024 x2024z"},
        {tuesday, "no labels <[time", "no labels <[time"},
    };
    // Streaming the label text names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(ExpandTimeLabels(QString::fromUtf8(c.text), c.now), QString::fromUtf8(c.expected))
            << c.text;
}

// With a stopped clock both labels read the same second, shown padded as 09 and unpadded as 9.
TEST(ExpandTimeLabels, AllLabelsOfOneCallShowOneInstant)
{
    const FixedClock clock(at(2024, 5, 7, 13, 5, 9));
    EXPECT_EQ(ExpandTimeLabels(QStringLiteral("<[time=ss]>/<[time=s]>"), clock), QStringLiteral("09/9"));
}

// Covers several forms: a reversed range (3-1) still spans 1 to 3, and letter ranges work the same
// way. A range mixing upper and lower case (A-z) is kept as literal text. Choices are trimmed and
// split on commas, and an empty label or lone comma gives an empty string.
TEST(ExpandRandomLabels, PicksWithinChoicesAndRanges)
{
    struct Case
    {
        const char* label;
        QSet<QString> allowed;
    };
    // An empty allowed set means any result is accepted; that case only checks that the full
    // 64-bit range is handled without overflow.
    const Case cases[] = {
        {"<%r=5-5%>", {"5"}},
        {"<%r=3-1%>", {"1", "2", "3"}},
        {"<%r=z-x%>", {"x", "y", "z"}},
        {"<%r=A-z%>", {"A-z"}},
        {"<%r=%>", {""}},
        {"<%r= abc,9527,中国 %>", {"abc", "9527", "中国"}},
        {"<%r=1-2,X-Y%>", {"1", "2", "X", "Y"}},
        {"<%r=,%>", {""}},
        {"<%r=-9223372036854775808-9223372036854775807%>", {}}, // anything, without overflow
    };
    for (const Case& c : cases) {
        QSet<QString> seen;
        for (int round = 0; round < 200; ++round) {
            const QString v = ExpandRandomLabels(QString::fromUtf8(c.label));
            if (!c.allowed.isEmpty()) {
                EXPECT_TRUE(c.allowed.contains(v)) << c.label << " gave " << v.toStdString();
            }
            seen.insert(v);
        }
        // `seen` must equal `allowed`, so every choice has to come up within the 200 draws, which
        // is very likely for sets of at most four values.
        if (!c.allowed.isEmpty()) {
            EXPECT_EQ(seen, c.allowed) << c.label;
        }
    }
    // Two identical labels are decided independently.
    bool differed = false;
    // Two draws from a million values collide with a chance of about one in a million per round,
    // so the loop nearly always ends after its first round.
    for (int round = 0; round < 20 && !differed; ++round) {
        const QStringList two =
            ExpandRandomLabels(QStringLiteral("<%r=1-1000000%>,<%r=1-1000000%>")).split(u',');
        differed = two[0] != two[1];
    }
    EXPECT_TRUE(differed);
}

// An argument is mode,start,end,step,current. Each call returns current, padded to the width of
// start (01 gives 07), and stores the next value. Example: loop,1,3,1,1 gives 1, 2, 3 and then
// wraps back to 1. With noloop the value holds at the end, and overshoot is clamped: 1,10,3 gives
// 1, 4, 7, 10, 10. When start is greater than end the counter runs downwards. A current value past
// the end is clamped, and an unknown mode is stored as noloop.
TEST(StepValue, SequencesAndStoredArguments)
{
    const FixedClock clock(at(2024, 5, 7));
    struct Case
    {
        const char* argument;
        QStringList values;
        const char* storedAfterFirst;
    };
    const Case cases[] = {
        {"loop,1,3,1,1", {"1", "2", "3", "1", "2", "3"}, "loop,1,3,1,2"},
        {"noloop,1,3,1,1", {"1", "2", "3", "3", "3"}, "noloop,1,3,1,2"},
        {"noloop,1,10,3,1", {"1", "4", "7", "10", "10"}, "noloop,1,10,3,4"},
        {"loop,10,1,5,10", {"10", "5", "1", "10"}, "loop,10,1,5,5"},
        {"loop,01,99,1,7", {"07", "08"}, "loop,01,99,1,08"},
        {"noloop,1,5,1,9", {"5", "5"}, "noloop,1,5,1,5"},
        {"other,5,5,1,1", {"5", "5"}, "noloop,5,5,1,5"},
        {" loop , 1 , 3 , 1 , 2 ", {"2"}, "loop,1,3, 1 ,3"},
        // Saturating: a huge step or a range at the edge of 64 bits never wraps around.
        {"noloop,0,9223372036854775807,9223372036854775807,5",
         {"5", "9223372036854775807"},
         "noloop,0,9223372036854775807,9223372036854775807,9223372036854775807"},
        {"loop,-9223372036854775807,-9223372036854775808,9223372036854775807,-9223372036854775807",
         {"-9223372036854775807", "-9223372036854775808", "-9223372036854775807"},
         "loop,-9223372036854775807,-9223372036854775808,9223372036854775807,-9223372036854775808"},
        // A step of 0 holds the counter; a negative step moves it back towards start.
        {"noloop,1,5,0,2", {"2", "2"}, "noloop,1,5,0,2"},
        {"noloop,1,5,-1,3", {"3", "2", "1", "1"}, "noloop,1,5,-1,2"},
    };
    // The same argument string is reused so each call continues from the value the previous call
    // stored.
    for (const Case& c : cases) {
        QString argument = QString::fromUtf8(c.argument);
        for (qsizetype i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(StepValue(argument, false, clock), c.values[i]) << c.argument << " use " << i;
            if (i == 0) {
                EXPECT_EQ(argument, QString::fromUtf8(c.storedAfterFirst)) << c.argument;
            }
        }
    }
    // A wrong field count, a non-number or an empty argument yields an empty result and leaves the
    // argument untouched.
    for (const char* invalid : {"loop,1,3,1", "loop,1,x,1,1", "", "loop,1,3,1,1,1"}) {
        QString argument = QString::fromUtf8(invalid);
        EXPECT_EQ(StepValue(argument, false, clock), QString()) << invalid;
        EXPECT_EQ(argument, QString::fromUtf8(invalid));
    }
    // A current field that is a time label is recomputed from the clock and never stored.
    QString timed = QStringLiteral("noloop,1,31,1,<[time=d]>");
    // The clock's day gives 7 here.
    EXPECT_EQ(StepValue(timed, false, clock), QStringLiteral("7"));
    EXPECT_EQ(timed, QStringLiteral("noloop,1,31,1,<[time=d]>"));
    // With the force flag a noloop counter at its end is stored as loop with current reset to
    // start, while the call still returns the old value 2.
    QString forced = QStringLiteral("noloop,1,2,1,2");
    EXPECT_EQ(StepValue(forced, true, clock), QStringLiteral("2"));
    EXPECT_EQ(forced, QStringLiteral("loop,1,2,1,1"));
}

// `<%l%>` is the inner loop: it runs 1 to 3 for each value of the outer `<%s%>`, which advances
// only when the inner loop wraps. Six calls cover every pair, and the seventh starts over at 1_1.
TEST(AdvanceStepLabels, SubLoopRunsOncePerStepValue)
{
    const FixedClock clock(at(2024, 5, 7));
    QString labels = QStringLiteral("list_<%s=loop,1,2,1,1%>_<%l=loop,1,3,1,1%>.html");
    QStringList urls;
    for (int i = 0; i < 7; ++i)
        urls << AdvanceStepLabels(labels, clock);
    EXPECT_EQ(urls, QStringList({"list_1_1.html", "list_1_2.html", "list_1_3.html", "list_2_1.html",
                                 "list_2_2.html", "list_2_3.html", "list_1_1.html"}));
    EXPECT_EQ(labels, QStringLiteral("list_<%s=loop,1,2,1,1%>_<%l=loop,1,3,1,2%>.html"));
}

// Without a sub-loop every step label advances on each call. The upper-case `<%S=` is stored back
// as `<%s=`: its value 9 is returned and 8 stored, because the loop wraps. Time labels are
// expanded in the result but kept as labels in the stored text.
TEST(AdvanceStepLabels, StepCountersWithoutSubLoop)
{
    const FixedClock clock(at(2024, 5, 7));
    QString labels = QStringLiteral("p<%s=noloop,1,10,3,1%>-<%S=loop,8,9,1,9%>/<[time=yyyy]>");
    EXPECT_EQ(AdvanceStepLabels(labels, clock), QStringLiteral("p1-9/2024"));
    EXPECT_EQ(labels, QStringLiteral("p<%s=noloop,1,10,3,4%>-<%s=loop,8,9,1,8%>/<[time=yyyy]>"));
    EXPECT_EQ(AdvanceStepLabels(labels, clock), QStringLiteral("p4-8/2024"));

    QString plain = QStringLiteral("http://a/<[time=yyyy]>.html");
    EXPECT_EQ(AdvanceStepLabels(plain, clock), QStringLiteral("http://a/2024.html"));
    QString invalid = QStringLiteral("a<%l=loop,1,x%>");
    // One invalid label makes the whole result empty and leaves the stored text unchanged.
    EXPECT_EQ(AdvanceStepLabels(invalid, clock), QString());
    EXPECT_EQ(invalid, QStringLiteral("a<%l=loop,1,x%>"));
}

// A preview starts from the stored current values, writes one CRLF-terminated line per expansion
// and stores nothing. For example, noloop,1,10,4,1 gives 1, 5, 9 and then 10, where it stops. The
// count argument caps the number of lines, a bad label gives an empty result, and text without
// step labels comes back as is with no line break.
TEST(PreviewStepExpansion, ListsExpansionsWithoutStoringAndStaysBounded)
{
    const FixedClock clock(at(2024, 5, 7));
    EXPECT_EQ(PreviewStepExpansion(QStringLiteral("p<%s=noloop,1,10,4,1%>"), 100, clock),
              QStringLiteral("p1\r\np5\r\np9\r\np10\r\n"));
    EXPECT_EQ(PreviewStepExpansion(QStringLiteral("p<%s=noloop,1,2,1,1%>_<%l=loop,1,2,1,2%>"), 100, clock),
              QStringLiteral("p1_2\r\np2_1\r\np2_2\r\n"));
    EXPECT_EQ(PreviewStepExpansion(QStringLiteral("q<%l=loop,3,1,1,3%>"), 2, clock),
              QStringLiteral("q3\r\nq2\r\n"));
    EXPECT_EQ(PreviewStepExpansion(QStringLiteral("a<%s=bad%>"), 10, clock), QString());
    EXPECT_EQ(PreviewStepExpansion(QStringLiteral("plain"), 10, clock), QStringLiteral("plain"));
    // A step of 0 or less, or a range of 2^64 values, ends: each line is counted and capped.
    EXPECT_EQ(PreviewStepExpansion(QStringLiteral("<%s=loop,1,5,0,1%>"), 100, clock),
              QStringLiteral("1\r\n"));
    EXPECT_EQ(PreviewStepExpansion(QStringLiteral("<%s=loop,1,5,-2,3%>"), 100, clock),
              QStringLiteral("3\r\n1\r\n"));
    const QString huge = PreviewStepExpansion(
        QStringLiteral("<%s=loop,-9223372036854775808,9223372036854775807,1,0%>_<%l=loop,1,5,0,1%>"),
        1000000000, clock);
    // Even with a limit of a billion, the line count stops at kMaxPreviewLines.
    EXPECT_EQ(huge.count(QStringLiteral("\r\n")), kMaxPreviewLines);
}

// ZeroPad pads to the width but never cuts, and the minus sign counts toward the width (-05). The
// width is capped, so 100 gives 21 characters. BuildLabel trims its content, chooses the label
// form from a case-sensitive kind name, and returns empty for an unknown kind or blank content.
TEST(ZeroPadAndBuildLabel, Formatting)
{
    EXPECT_EQ(ZeroPad(7, 3), QStringLiteral("007"));
    EXPECT_EQ(ZeroPad(1234, 2), QStringLiteral("1234"));
    EXPECT_EQ(ZeroPad(-5, 3), QStringLiteral("-05"));
    EXPECT_EQ(ZeroPad(1, 100), QString(20, u'0') + u'1');
    EXPECT_EQ(BuildLabel(QStringLiteral(" yyyy "), QStringLiteral("time")), QStringLiteral("<[time=yyyy]>"));
    EXPECT_EQ(BuildLabel(QStringLiteral("a,b"), QStringLiteral("noeq")), QStringLiteral("<%eq!=a,b%>"));
    EXPECT_EQ(BuildLabel(QStringLiteral("x"), QStringLiteral("steploop")), QStringLiteral("<%l=x%>"));
    EXPECT_EQ(BuildLabel(QStringLiteral("x"), QStringLiteral("Step")), QString());
    EXPECT_EQ(BuildLabel(QStringLiteral("  "), QStringLiteral("step")), QString());
}

// A result of pos 0 and len 0 means no misuse was found. In mode 1, `<%null%>` and `<%eq!=...%>`
// pass only when nothing but spaces surrounds them. Only mode 3, which rejects a second sub-loop
// label written as either l or L, sets a message.
TEST(CheckLabelUsage, ReportsTheFirstMisuse)
{
    struct Case
    {
        const char* text;
        int mode;
        int pos;
        int len;
        const char* msg;
    };
    const Case cases[] = {
        {"a<%var%>b", 0, 0, 0, ""},
        {"<%var%><%content%>", 0, 6, 4, ""},
        {"中<%var%><%content%>", 0, 7, 4, ""}, // positions count characters
        {"a<%var<%content%>", 0, 2, 7, ""},
        {"a%>b%>", 0, 2, 5, ""},
        {"<%var%><%var%>", 1, 1, 14, ""},
        {"x<%itemdata3%><%itemdata7%>", 1, 2, 26, ""},
        {"<%var%>x<%itemdata2%>", 1, 0, 0, ""},
        {" <%eq!=1-5%> ", 1, 0, 0, ""},
        {"a<%eq!=1-5%>", 1, 2, 11, ""},
        {"<%null%>", 1, 0, 0, ""},
        {"x<%null%>", 1, 2, 8, ""},
        {"<[a]><[b]>", 2, 0, 0, ""},
        {"<[a<[b]>", 2, 1, 5, ""},
        {"u<%l=loop,1,2,1,1%>/<%L=loop,1,2,1,1%>", 3, 2, 18, "，不能重复使用子循环"},
        {"u<%l=loop,1,2,1,1%>", 3, 0, 0, ""},
    };
    // pos, len and msg are checked separately so a failure shows which one differs.
    for (const Case& c : cases) {
        const TPosMsg r = CheckLabelUsage(QString::fromUtf8(c.text), c.mode);
        EXPECT_EQ(r.pos, c.pos) << c.text;
        EXPECT_EQ(r.len, c.len) << c.text;
        EXPECT_EQ(r.msg, QString::fromUtf8(c.msg)) << c.text;
    }
}

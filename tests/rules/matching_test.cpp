/*
 * Tests how extraction rules become regular expressions and how their matches are collected. Rules
 * carry field tags such as `<%fileid%>`, `<%title%>` and `<%content%>`, and `<%var%>` skips text.
 * Named-field matching returns elements whose field values are narrow working-code-page bytes, so
 * the tests widen them with ToWide before comparing. Other helpers cover first-group capture with
 * optional anchoring, joining of captures, regex tests, and caseless find, count and replace. The
 * caseless index search is checked against a brute-force scan over many texts, needles and start
 * offsets.
 */
#include "rules/codepage.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Renders an element as name=value pairs joined by ';' with values widened from narrow bytes, so
// one string comparison checks both field order and values.
QString fieldsOf(const QList<Tsubpara>& element)
{
    QStringList parts;
    for (const Tsubpara& f : element)
        parts << QString::fromLatin1(f.name) + u'=' + ToWide(f.value);
    return parts.join(u';');
}

} // namespace

// The true flag collects every match, and the lower-case rule also matches the upper-case `<A
// HREF>` link.
TEST(MatchNamedFields, FieldsComeInFixedOrderWhateverTheRuleOrder)
{
    const QString page = QStringLiteral("<ul><a href=\"/1.html\">一</a><a href=\"/2.html\">二</a>\n"
                                        "<A HREF=\"/3.html\">三</A></ul>");
    const Tregpara links =
        MatchNamedFields(QStringLiteral("<a href=\"<%fileid%>\"><%title%></a>"), page, true);
    // Asserted first so the indexing below cannot run past the end.
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(fieldsOf(links[0]), QStringLiteral("fileid=/1.html;title=一"));
    EXPECT_EQ(fieldsOf(links[2]), QStringLiteral("fileid=/3.html;title=三"));

    // Title written first in the rule: fileid still comes first in every element.
    const Tregpara swapped =
        MatchNamedFields(QStringLiteral("<%title%>|<%fileid%>;"), QStringLiteral("a|b;c|d;"), true);
    ASSERT_EQ(swapped.size(), 2);
    EXPECT_EQ(fieldsOf(swapped[0]), QStringLiteral("fileid=b;title=a"));
    EXPECT_EQ(fieldsOf(swapped[1]), QStringLiteral("fileid=d;title=c"));

    // Only the first match without the all flag; extra fields and <%var%> in between.
    const Tregpara first =
        MatchNamedFields(QStringLiteral("<li><%itemdata2%>|<%var%>|<%fileid%>|<%ITEMDATA%></li>"),
                         QStringLiteral("<li>x|skip|u1|y</li><li>p|q|u2|r</li>"), false);
    // The bare `<%ITEMDATA%>` fills itemdata1, and the `<%var%>` text "skip" appears in no field.
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(fieldsOf(first[0]), QStringLiteral("fileid=u1;itemdata1=y;itemdata2=x"));
}

// Two tags for one field, whether written the same way or as `<%itemdata%>` and `<%itemdata1%>`,
// make the result empty. When the error pointer is passed, a message is also written to it.
TEST(MatchNamedFields, RulesThatDefineAFieldTwiceYieldNothing)
{
    const QString page = QStringLiteral("<a>1</a><a>2</a>");
    QString error;
    EXPECT_TRUE(
        MatchNamedFields(QStringLiteral("<a><%fileid%><%fileid%></a>"), page, true, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(MatchNamedFields(QStringLiteral("<a><%itemdata%>|<%itemdata1%></a>"), page, true).isEmpty());
    // A rule without any field tag has no groups, so no element is produced.
    EXPECT_TRUE(MatchNamedFields(QStringLiteral("<a>1</a>"), page, true).isEmpty());
}

// Each element holds the whole match followed by every group in order. The false flag keeps only
// the first match.
TEST(MatchAllGroups, WholeMatchThenGroupsAndNothingWithoutGroups)
{
    const Tregarray m = MatchAllGroups(QStringLiteral("(\\d)-(\\w)"), QStringLiteral("1-a 2-b"), true);
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[1], QStringList({"2-b", "2", "b"}));
    EXPECT_EQ(MatchAllGroups(QStringLiteral("(\\d)-(\\w)"), QStringLiteral("1-a 2-b"), false).size(), 1);
    EXPECT_TRUE(MatchAllGroups(QStringLiteral("\\d"), QStringLiteral("123"), true).isEmpty());
    // An alternation that leaves the last group unset still yields a full-length element.
    const Tregarray alt = MatchAllGroups(QStringLiteral("(a)|(b)"), QStringLiteral("a"), true);
    ASSERT_EQ(alt.size(), 1);
    // The unset second group still takes a slot, as an empty string, so every element has one
    // entry per group plus one.
    EXPECT_EQ(alt[0], QStringList({"a", "a", ""}));
    // An invalid pattern gives an empty result.
    EXPECT_TRUE(MatchAllGroups(QStringLiteral("(("), QStringLiteral("x"), true).isEmpty());
}

// The page has content on both sides of the div, so an open-ended rule shows whether the lazy
// group reaches the page's end or start. Tags match without case. `<%var%>` consumes the first
// paragraph, so content comes from the second. A rule that does not match gives an empty string.
TEST(CompileContentRule, LazyCaptureReachesTheEndsOnlyWhereTheRuleIsOpen)
{
    const QString page = QStringLiteral("<div id=\"a\"><p>one</p><p>two</p></div>tail");
    struct Case
    {
        const char* rule;
        const char* expected;
    };
    const Case cases[] = {
        {"<div id=\"a\"><%content%>", "<p>one</p><p>two</p></div>tail"},
        {"<%content%></div>", "<div id=\"a\"><p>one</p><p>two</p>"},
        {"<p><%content%></p>", "one"},
        {"<P><%CONTENT%></P>", "one"},
        {"<p><%var%></p><p><%content%></p>", "two"},
        {"<p><%content%></p><p><%content%></p>", ""}, // two groups: ignored
        {"<b><%content%></b>", ""},
    };
    for (const Case& c : cases) {
        // The compiled pattern is matched with the anchor flag set, which lets a group at an open
        // end of the rule extend to the page edge.
        const QString pattern = CompileContentRule(QString::fromUtf8(c.rule));
        EXPECT_EQ(MatchFirstGroup(pattern, page, true), QString::fromUtf8(c.expected)) << c.rule;
    }
    // Without the anchor flag a trailing lazy group captures nothing.
    EXPECT_EQ(MatchFirstGroup(CompileContentRule(QStringLiteral("<div id=\"a\"><%content%>")), page, false),
              QString());
    // Literal metacharacters and line breaks in a rule.
    EXPECT_EQ(MatchFirstGroup(CompileContentRule(QStringLiteral("f(x)? $<%content%>;\r\nend")),
                              QStringLiteral("f(x)? $42;  \t\nend"), true),
              QStringLiteral("42"));
}

TEST(CompileContentRule, ChineseCharactersWhoseSecondByteIsABackslashStayLiteral)
{
    // 乗 is 0x81 0x5C in the working code page: its second byte is '\'.
    const QString backslashChar = QStringLiteral("乗");
    // Guards the premise: if the working code page changed, this test would no longer cover a
    // backslash second byte.
    ASSERT_EQ(ToNarrow(backslashChar), QByteArray("\x81\x5C"));
    const QString rule = QStringLiteral("<h1>") + backslashChar + QStringLiteral("<%content%>") +
                         backslashChar + QStringLiteral("|</h1>");
    const QString page = QStringLiteral("<h1>乗value乗|</h1>");
    EXPECT_EQ(MatchFirstGroup(CompileContentRule(rule), page, true), QStringLiteral("value"));
    const Tregpara fields =
        MatchNamedFields(backslashChar + QStringLiteral("<%fileid%>;"), QStringLiteral("乗u1;乗u2;"), true);
    ASSERT_EQ(fields.size(), 2);
    // The value is compared as narrow bytes; index 0 is fileid, the only field.
    EXPECT_EQ(fields[1][0].value, QByteArray("u2"));
}

// `^` and `$` are added only where the pattern begins or ends with a bare lazy wildcard, or one
// wrapped in a plain group. A named group and a wildcard between literals stay unanchored.
TEST(AnchorLazyEnds, OnlyPlainLazyWildcardsAtTheEdgesAreAnchored)
{
    EXPECT_EQ(AnchorLazyEnds(QStringLiteral("[\\s\\S]*?a([\\s\\S]*?)")),
              QStringLiteral("^[\\s\\S]*?a([\\s\\S]*?)$"));
    EXPECT_EQ(AnchorLazyEnds(QStringLiteral("a(?<content>[\\s\\S]*?)")),
              QStringLiteral("a(?<content>[\\s\\S]*?)"));
    EXPECT_EQ(AnchorLazyEnds(QStringLiteral("a[\\s\\S]*?b")), QStringLiteral("a[\\s\\S]*?b"));
}

TEST(CollectFirstGroups, EmptyCapturesAddEntriesOnlyAfterTheFirstValue)
{
    const QString page = QStringLiteral("<i></i><i>b</i><i></i><i>d</i>");
    // Empty captures before the first value are dropped; each one after it adds an entry. So b,
    // empty, d joined by the separator give "b#-0-##-0-#d". With an empty separator the result is
    // "bd". Two groups or an invalid pattern give an empty string.
    EXPECT_EQ(CollectFirstGroups(QStringLiteral("<i>([\\s\\S]*?)</i>"), page, QStringLiteral("#-0-#"), true),
              QStringLiteral("b#-0-##-0-#d"));
    EXPECT_EQ(CollectFirstGroups(QStringLiteral("<i>([\\s\\S]*?)</i>"), page, QString(), true),
              QStringLiteral("bd"));
    EXPECT_EQ(CollectFirstGroups(QStringLiteral("<i>(.)(.)</i>"), page, QStringLiteral(","), true),
              QString());
    EXPECT_EQ(CollectFirstGroups(QStringLiteral("<i>(x</i>"), page, QStringLiteral(","), true), QString());
    // A single capture is cut out of the subject itself.
    const QByteArray narrow = ToNarrow(QStringLiteral("头<b>中间</b>尾"));
    // The byte overload returns narrow bytes that match the narrow form of the captured text.
    EXPECT_EQ(CollectFirstGroups(QStringLiteral("<b>([\\s\\S]*?)</b>"), narrow, QByteArray(), true),
              ToNarrow(QStringLiteral("中间")));
    EXPECT_EQ(narrow, ToNarrow(QStringLiteral("头<b>中间</b>尾"))); // a shared subject stays whole
}

// Matching ignores case. An empty pattern, an empty subject or an invalid pattern gives false.
TEST(RegexTest, MatchesCaselessAndRejectsEmptyOrInvalid)
{
    EXPECT_TRUE(RegexTest(QStringLiteral("<p>"), QStringLiteral("x<P>")));
    EXPECT_FALSE(RegexTest(QStringLiteral("a"), QString()));
    EXPECT_FALSE(RegexTest(QString(), QStringLiteral("a")));
    EXPECT_FALSE(RegexTest(QStringLiteral("[a"), QStringLiteral("[a")));
    // Not-empty matching: a pattern that can only match empty never reports a match.
    EXPECT_FALSE(RegexTest(QStringLiteral("x*"), QStringLiteral("abc")));
}

TEST(TextSearch, PositionsCountsAndWordLists)
{
    // Positions are 1-based and 0 means not found. The QString overload counts characters, so 中
    // takes one position. The byte overload counts bytes, where 中 takes two, so b is at 4. The
    // flag makes the search case-sensitive.
    EXPECT_EQ(FindText(QStringLiteral("B"), QStringLiteral("中abc"), false), 3);
    EXPECT_EQ(FindText(QStringLiteral("B"), QStringLiteral("中abc"), true), 0);
    EXPECT_EQ(FindText(QByteArray("B"), ToNarrow(QStringLiteral("中abc")), false), 4); // bytes
    EXPECT_EQ(FindText(QString(), QStringLiteral("abc"), false), 0);
    // Counts are of non-overlapping matches: "aAaAa" holds two caseless "aa".
    EXPECT_EQ(CountOccurrences(QStringLiteral("aa"), QStringLiteral("aAaAa"), false), 2);
    EXPECT_EQ(CountOccurrences(QStringLiteral("aa"), QStringLiteral("aAaAa"), true), 0);
    EXPECT_EQ(CountOccurrences(QString(), QStringLiteral("abc"), false), 0);
    // Words are split on spaces, and `<%SPACE%>` stands for a space inside a word, so "o w"
    // matches "o W" without case. Empty words from double spaces match nothing.
    EXPECT_TRUE(ContainsAnyWord(QStringLiteral("Hello World"), QStringLiteral("foo o<%SPACE%>w")));
    EXPECT_FALSE(ContainsAnyWord(QStringLiteral("Hello World"), QStringLiteral("foo  bar")));
    EXPECT_FALSE(ContainsAnyWord(QStringLiteral("Hello"), QString()));
}

TEST(TextSearch, ReplaceNoCaseReplacesEveryPlaceLeftToRight)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* find;
        const char16_t* with;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"<%FileID%>", u"<%fileid%>", u"/a/1.htm", u"/a/1.htm"},
        {u"x/<%fileid%>.htm?<%FILEID%>", u"<%fileid%>", u"标题", u"x/标题.htm?标题"},
        {u"aAaAa", u"aa", u"b", u"bba"},              // places do not overlap
        {u"abc", u"b", u"", u"ac"},                   // shorter
        {u"abc", u"b", u"bbb", u"abbbc"},             // the replacement is not searched again
        {u"中文abc中文", u"ABC", u"-", u"中文-中文"}, // ASCII folds, other characters stay
        {u"abc", u"x", u"y", u"abc"},
        {u"abc", u"", u"y", u"abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceNoCase(QString::fromUtf16(c.text), QStringView(c.find), QStringView(c.with)),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString();
}

// The search jumps to a character of the needle without case; it must find what a
// plain scan finds: the needle at the ends, across a letter's other case, after near
// misses, and where its first caseless character also occurs early in the needle.
TEST(TextSearch, IndexOfNoCaseAgreesWithAPlainScan)
{
    // Reference scan that tries every start in turn. A negative start counts as 0. An empty needle
    // is found at the start when the start is within the text, otherwise nothing is found.
    const auto plain = [](QStringView h, QStringView w, qsizetype from) -> qsizetype {
        for (qsizetype i = std::max<qsizetype>(from, 0); i + w.size() <= h.size(); ++i)
            if (h.mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0 || w.isEmpty())
                return i;
        return w.isEmpty() && from <= h.size() ? from : -1;
    };
    // The last haystack places two title tags after runs of 70000 characters, testing offsets far
    // into long text.
    const QString haystacks[] = {
        QStringLiteral("<p><IMG SRC=\"a.png\"><img src='b.png'></p>http://x/y HTTP://X/Y"),
        QStringLiteral("中文<[正文]>中文<[正 文]><[正文]"),
        QStringLiteral("aab:aab:AAB:"),
        QString(70000, u'x') + QStringLiteral("<%Title%>") + QString(70000, u'y') +
            QStringLiteral("<%title%>"),
    };
    const QString needles[] = {
        QStringLiteral("<img"),     QStringLiteral("SRC="),      QStringLiteral("http://x"),
        QStringLiteral("<[正文]>"), QStringLiteral("文<"),       QStringLiteral("ab:"),
        QStringLiteral("aab:a"),    QStringLiteral("<%TITLE%>"), QStringLiteral("p"),
        QStringLiteral("'"),        QStringLiteral("y<"),        QStringLiteral("zz"),
    };
    // Each text also after a long run of filler, which takes it past the direct scan of
    // short texts.
    QStringList texts;
    for (const QString& h : haystacks)
        texts << h << QString(300, u'.') + h + QString(300, u'<');
    // Offset 70001 lies inside the long filler of the last haystacks and past the end of the short
    // ones, where both searches must give -1.
    for (const QString& h : texts)
        for (const QString& w : needles)
            for (const qsizetype from :
                 {qsizetype(0), qsizetype(1), qsizetype(5), qsizetype(310), qsizetype(70001)})
                EXPECT_EQ(IndexOfNoCase(h, w, from), plain(h, w, from))
                    << h.left(40).toStdString() << " / " << w.toStdString() << " from " << from;
}

TEST(FinalizeSeparators, SeparatorsBecomeLineBreaksAndMarkersVanish)
{
    // `#-0-#` becomes CRLF and the `#-^-#` marker is dropped.
    EXPECT_EQ(FinalizeSeparators("a#-0-#b#-^-#c"), QByteArray("a\r\nbc"));
    EXPECT_EQ(FinalizeSeparators("plain"), QByteArray("plain"));
}

/*
 * These tests cover tidy groups. A stored groups text holds named blocks <@name@>…<@/name@>, and
 * each block is a list of find/replacement rules. Rules are separated by <%~%>, and <%=%> splits a
 * find text from its replacement. ApplyTidyGroup looks up the named block and applies its rules to
 * a value in order, so each rule sees the output of the one before. Labels left over after a rule
 * are deleted. Every call here uses one fixed clock so that time labels give repeatable text.
 */
#include "base/records.h"
#include "fixedclock.h"
#include "rules/tidy.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::FixedClock;

namespace {

// Shared clock for every test in this file. Time labels therefore expand to the same text on every
// run.
const FixedClock kClock(QDateTime(QDate(2024, 5, 7), QTime(13, 5, 9)));

// A stored groups text holding one group g with the given rules (find, replacement).
QString group(std::initializer_list<std::pair<const char*, const char*>> rules)
{
    // The text starts with a separator. The empty piece before the first rule has no <%=%>, so the
    // parser skips it.
    QString body = QStringLiteral("<%~%>");
    for (const auto& [find, replacement] : rules)
        body += QString::fromUtf8(find) + QStringLiteral("<%=%>") + QString::fromUtf8(replacement) +
                QStringLiteral("<%~%>");
    // A decoy group "other" comes first. Its rule would turn "a" into "WRONG", so every case also
    // proves that only group g was applied.
    return QStringLiteral("<@other@><%~%>a<%=%>WRONG<%~%><@/other@>\r\n<@g@>") + body +
           QStringLiteral("<@/g@>");
}

// Always applies group "g". The article and problem list are optional and default to null.
QString tidy(const QString& groups, const QString& value, const TRDataFile* article = nullptr,
             QList<TidyProblem>* problems = nullptr)
{
    return ApplyTidyGroup(groups, value, QStringLiteral("g"), article, kClock, problems);
}

} // namespace

TEST(ApplyTidyGroup, RulesApplyInOrderToTheNamedGroup)
{
    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> rules;
        const char* value;
        const char* expected;
    };
    // In the script case the matching ignores case, so <SCRIPT> matches the lowercase find.
    // <%var%> is lazy: the two script blocks are removed as two separate matches, which leaves
    // "xy". A greedy match would have swallowed the "y" between them.
    const Case cases[] = {
        {{{"a", "b"}}, "aXa", "bXb"},
        {{{"<script<%var%></script>", ""}}, "x<SCRIPT>1</script>y<script>2</script>", "xy"},
        {{{"", "无"}}, "", "无"},   // an empty find text fills an empty value
        {{{"", "无"}}, "有", "有"}, // and leaves a non-empty one alone
        {{{"<%var%>", "x"}}, "anything", "x"},
        {{{"<%var%>", "x"}}, "", "x"},
        {{{"a", ""}, {"<%null%>", "filled"}}, "a", "filled"}, // a later rule sees the emptied value
        {{{"<%itemdata1%>", "[<%itemdata1%>]"}}, "abc", "[abc]"},
        {{{"<%itemdata1%>", "[<%itemdata1%>]"}}, "", "[]"},
        {{{"<b><%itemdata2%>:<%itemdata1%></b>", "<%itemdata1%>=<%itemdata2%>"}}, "<b>k:v</b>", "v=k"},
        {{{"<i><%itemdata%></i>", "<%itemdata1%>!"}}, "<i>x</i>", "x!"},
        {{{"a", "$5"}}, "a", "$5"}, // a dollar in a replacement is literal
        {{{"a", "\\"}}, "a", "\\"},
        {{{"<%crlf%>", "|"}}, "a\r\n\r\nb\nc", "a|b|c"},
        {{{"<%blank%>", "_"}}, "a \t\u3000 b", "a_b"},
        {{{"a<%br%>b", "c<%br%>d"}}, "a\r\nb", "c\r\nd"},
        {{{"中[", "文"}}, "中[x", "文x"},
        {{{"乗<%itemdata1%>乗", "[<%itemdata1%>]"}}, "a乗b乗c", "a[b]c"}, // 乗: second byte '\\'

        {{{"x", "y"}}, "keep <%tag%> and <[label]>", "keep  and "},
        {{{"(", ")"}}, "f(", "f)"}, // metacharacters in find texts are literal
    };
    // On failure the message shows the first rule's find text and the input value.
    for (const Case& c : cases) {
        EXPECT_EQ(tidy(group(c.rules), QString::fromUtf8(c.value)), QString::fromUtf8(c.expected))
            << c.rules.begin()->first << " on " << c.value;
    }
}

TEST(ApplyTidyGroup, GroupLookupAndStoredLayout)
{
    const QString groups = QStringLiteral("<@g@><%~%>a<%=%>b<%~%><@/g@>");
    // The group name "G" still finds <@g@>, so the lookup ignores case. A blank name or an unknown
    // name returns the value unchanged.
    EXPECT_EQ(ApplyTidyGroup(groups, QStringLiteral("aXa"), QStringLiteral("G"), nullptr, kClock),
              QStringLiteral("bXb"));
    EXPECT_EQ(ApplyTidyGroup(groups, QStringLiteral("aXa"), QStringLiteral("  "), nullptr, kClock),
              QStringLiteral("aXa"));
    EXPECT_EQ(ApplyTidyGroup(groups, QStringLiteral("aXa"), QStringLiteral("missing"), nullptr, kClock),
              QStringLiteral("aXa"));
    // Doubled separators do no harm, pieces without <%=%> are ignored, only the first
    // <%=%> separates (the rest is a tag, deleted after the rule), and line breaks next
    // to a separator belong to the texts: the second rule finds "\r\nx", which matches " x".
    const QString stored =
        QStringLiteral("<@g@>\r\n<%~%><%~%>junk<%~%>a<%=%>b<%=%>c<%~%>\r\nx<%=%>y\r\n<%~%><@/g@>");
    EXPECT_EQ(ApplyTidyGroup(stored, QStringLiteral("a x"), QStringLiteral("g"), nullptr, kClock),
              QStringLiteral("bcy\r\n"));
    // ParseTidyRules stores a line break inside a find or replacement text as <%br%>. The first
    // rule's find and the second rule's replacement show this.
    const QList<TidyRule> rules = ParseTidyRules(QStringLiteral("<%~%>p\r\nq<%=%>r<%~%>s<%=%>t\r\n"));
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].find, QStringLiteral("p<%br%>q"));
    EXPECT_EQ(rules[1].replacement, QStringLiteral("t<%br%>"));
}

TEST(ApplyTidyGroup, NotEqualListsKeepOnlyListedValues)
{
    struct Case
    {
        const char* find;
        const char* value;
        bool kept;
    };
    // Numeric ranges compare by value, and their bounds may be given in either order, so 10-1
    // still holds 2.5. Letter ranges are case-sensitive, so "C" falls outside a-f, and A-z does
    // not hold "b". A list that does not hold the value replaces it with the replacement "0".
    const Case cases[] = {
        {"<%eq!=1-10,abc%>", "5", true},    {"<%eq!=1-10,abc%>", "abc", true},
        {"<%eq!=1-10,abc%>", "11", false},  {"<%eq!=1-10,abc%>", "ab", false},
        {"<%eq!=1-10,abc%>", "ABC", false}, {"<%eq!=10-1%>", "2.5", true},
        {"<%eq!=a-f%>", "c", true},         {"<%eq!=a-f%>", "C", false},
        {"<%eq!=a-f%>", "g", false},        {"<%eq!=A-z%>", "b", false},
        {"<%eq!=x%>", "x", true},           {"<%eq!=x-%>", "x-", false},
    };
    for (const Case& c : cases) {
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(tidy(group({{c.find, "0"}}), value), c.kept ? value : QStringLiteral("0"))
            << c.find << " on " << c.value;
    }
    // An empty value is left empty. A not-equal list never fills it.
    EXPECT_EQ(tidy(group({{"<%eq!=1-10%>", "0"}}), QString()), QString()); // never fills an empty value
}

TEST(ApplyTidyGroup, CountedPlacesReplaceExactlyThatManyMatches)
{
    const QString value = QStringLiteral("<p>1</p><p>2</p><p>3</p><p>4</p><p>5</p>");
    // Places are chosen at random, so the checks are repeated 50 times. Removing every "AD" must
    // restore the value, which shows the rule only inserts text and never replaces it.
    for (int round = 0; round < 50; ++round) {
        const QString out = tidy(group({{"</p><%p=2%>", "</p>AD"}}), value);
        EXPECT_EQ(out.count(QStringLiteral("</p>AD")), 2) << out.toStdString();
        EXPECT_EQ(QString(out).remove(QStringLiteral("AD")), value);
        const QString ranged = tidy(group({{"</p><%p=1-3%>", "</p>AD"}}), value);
        EXPECT_GE(ranged.count(QStringLiteral("AD")), 1);
        EXPECT_LE(ranged.count(QStringLiteral("AD")), 3);
    }
    // The value has only one </p>, so only one insertion is made, even though the rule asks for 2.
    // A count of zero changes nothing.
    EXPECT_EQ(tidy(group({{"</p><%p=2%>", "</p>AD"}}), QStringLiteral("<p>x</p>")),
              QStringLiteral("<p>x</p>AD"));
    EXPECT_EQ(tidy(group({{"</p><%p=0%>", "</p>AD"}}), value), value);
}

TEST(ApplyTidyGroup, RandomPlacesNeverSplitATagALinkOrANumber)
{
    const QString value = QStringLiteral("<b>12</b>ab<a href=\"x\">link 34</a>中文");
    // Matches an asterisk inside a tag, between the digits of 12 or 34, right after "link ", or
    // anywhere inside the link text up to </a>.
    const QRegularExpression bad(QStringLiteral("<[^>]*\\*|1\\*2|3\\*4|link \\*|\\*[^<]*</a>"));
    for (int round = 0; round < 200; ++round) {
        const QString out = tidy(group({{"<%p=3%>", "*"}}), value);
        EXPECT_EQ(out.count(u'*'), 3) << out.toStdString();
        EXPECT_EQ(QString(out).remove(u'*'), value);
        EXPECT_FALSE(bad.match(out).hasMatch()) << out.toStdString();
    }
    // More places than visible characters: one per character at most.
    const QString few = tidy(group({{"<%p=50%>", "*"}}), QStringLiteral("<i>ab</i>"));
    EXPECT_EQ(few.count(u'*'), 2) << few.toStdString();
    // References have nothing to refer to in an insertion and are dropped.
    EXPECT_EQ(tidy(group({{"<%p=1%>", "$1"}}), QStringLiteral("x")).count(u'$'), 0);
}

TEST(ApplyTidyGroup, ListDataReferencesNeedAnArticle)
{
    TRDataFile article;
    article.listTitle = QStringLiteral("列表标题");
    article.link = QStringLiteral("http://a/1.html");
    article.paras = QStringLiteral("<@附加信息2@>extra<@/附加信息2@>");
    // The first rule fills the empty value. <[标题]> comes from listTitle and <[附加信息2]> from the
    // matching block in paras. The second rule's find expands to the article link, which the
    // filled value does not contain.
    const QString groups = group({{"<%null%>", "<[标题]>|<[附加信息2]>"}, {"<[文章网址]>", "URL"}});
    EXPECT_EQ(tidy(groups, QString(), &article), QStringLiteral("列表标题|extra"));
    // Without one the labels stay after the <%null%> rule and the next rule deletes them.
    EXPECT_EQ(tidy(groups, QString()), QStringLiteral("|"));
    EXPECT_EQ(tidy(group({{"x", "<[标题]>"}}), QStringLiteral("x")), QString()); // the editor's test
    EXPECT_EQ(tidy(group({{"<[文章网址]>", "URL"}}), QStringLiteral("see http://a/1.html"), &article),
              QStringLiteral("see URL"));

    // The item is written by position. It is named 作者 with the value "me", which is what lets
    // <[作者]> expand below in Params mode.
    article.items = {{QStringLiteral("作者"),
                      QStringLiteral("me"),
                      {},
                      false,
                      false,
                      false,
                      false,
                      false,
                      {},
                      false,
                      false,
                      false,
                      {},
                      0,
                      true,
                      false}};
    EXPECT_EQ(ExpandDataReferences(article, QStringLiteral("by <[作者]>"), DataReferenceMode::Params),
              QStringLiteral("by me"));
}

TEST(ApplyTidyGroup, TimeAndRandomLabelsInRules)
{
    // The time label expands from the fixed clock, both in a replacement and in a find text.
    EXPECT_EQ(tidy(group({{"<%null%>", "<[time=yyyy-mm-dd]>"}}), QString()), QStringLiteral("2024-05-07"));
    EXPECT_EQ(tidy(group({{"<[time=yyyy]>", "Y"}}), QStringLiteral("in 2024")), QStringLiteral("in Y"));
    // Each replaced match draws its own random value.
    bool differed = false;
    // This retries up to 20 times, so one chance collision between two draws from a million values
    // does not fail the test.
    for (int round = 0; round < 20 && !differed; ++round) {
        const QString out = tidy(group({{"x", "<%r=1-1000000%>"}}), QStringLiteral("x,x"));
        const QStringList parts = out.split(u',');
        ASSERT_EQ(parts.size(), 2);
        differed = parts[0] != parts[1];
    }
    EXPECT_TRUE(differed);
}

TEST(ApplyTidyGroup, AFailingRuleLeavesTheValueAndIsReported)
{
    // A rule that makes the engine give up on a long value must not wipe the value.
    const QString value = QString(3000, u'a') + u'b';
    QList<TidyProblem> problems;
    // The first rule has three lazy wildcards followed by "!b", run over 3000 'a's. This drives
    // the engine to give up. That rule then leaves the value as it was, and the second rule still
    // turns "b" into "B".
    const QString groups = group({{"<%itemdata1%><%itemdata2%><%itemdata3%>!b", "x"}, {"b", "B"}});
    const QString out = tidy(groups, value, nullptr, &problems);
    EXPECT_EQ(out, QString(3000, u'a') + u'B');
    // Only the failing rule is reported. The report holds its find text as written, before labels
    // are translated, together with a non-empty error.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].find, QStringLiteral("<%itemdata1%><%itemdata2%><%itemdata3%>!b"));
    EXPECT_FALSE(problems[0].error.isEmpty());
}

TEST(BindItemdataReferences, GroupsAreNumberedByPositionInTheFindText)
{
    QString find = QStringLiteral("<b><%itemdata2%>:<%ITEMDATA1%></b>");
    QString replacement = QStringLiteral("<%itemdata1%>=<%itemdata2%> $ <%itemdata3%>");
    BindItemdataReferences(find, replacement);
    // Groups are numbered by where they appear in the find text. <%itemdata2%> comes first, so it
    // becomes group 1. Labels match regardless of case, which is why <%ITEMDATA1%> becomes group
    // 2.
    EXPECT_EQ(find, QStringLiteral("<b>([\\s\\S]*?):([\\s\\S]*?)</b>"));
    // References in the replacement become $2 and $1. A bare "$" is doubled so the engine keeps it
    // literal. <%itemdata3%> has no group in the find text and stays as written.
    EXPECT_EQ(replacement, QStringLiteral("$2=$1 $$ <%itemdata3%>"));

    QString plainFind = QStringLiteral("a");
    QString plainReplacement = QStringLiteral("<%itemdata1%>b$");
    BindItemdataReferences(plainFind, plainReplacement);
    // A find text without itemdata labels has no groups, so the replacement's <%itemdata1%> is
    // removed and its "$" is still doubled.
    EXPECT_EQ(plainReplacement, QStringLiteral("b$$"));
}

TEST(TidyPresets, DefaultRulesStripScriptsLayoutAndLinks)
{
    const QList<TidyPreset> presets = TidyPresets();
    ASSERT_EQ(presets.first().name, QStringLiteral("默认整理规则"));
    // There are 16 presets in all, and the first one, the default, has 16 find texts of its own.
    EXPECT_EQ(presets.first().finds.size(), 16);
    EXPECT_EQ(presets.size(), 16);
    QList<TidyRule> rules;
    for (const QString& find : DefaultTidyFinds())
        rules.append({find, QString()});
    const QString value = QStringLiteral("<div class=\"a\"><p onclick=\"x()\">Hi <A HREF=\"/l\">link</a>"
                                         "<script>bad()</script><font color=red>red</font></p>"
                                         "<table><tr><td>c</td></tr></table></div>");
    // With empty replacements the default finds delete the div, table, link, script and font
    // markup and strip attributes from <p>. Only <p>, its visible text and the cell text "c"
    // remain.
    EXPECT_EQ(ApplyTidyRules(rules, value, nullptr, kClock), QStringLiteral("<p>Hi linkred</p>c"));
}

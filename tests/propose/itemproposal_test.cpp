// Data item proposals from two or three sample articles of each layout, in both code
// pages: the title and body rules give the headline and the whole body on every sample,
// and nothing of the furniture around them.

#include "engine/propose/propose.h"
#include "propose/proposefixtures.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Linear search by item name that returns a pointer into a.items, or null when no item has that
// name. The pointer is only valid while that proposal lives.
const ItemProposal* itemNamed(const ArticleProposal& a, const QString& name)
{
    for (const ItemProposal& i : a.items) {
        if (i.name == name)
            return &i;
    }
    return nullptr;
}

// The headline and body paragraphs the generator wrote into the sample.
struct Truth
{
    QString title;
    QStringList paragraphs;
};

// Takes the expected headline from the page's <title> without the site suffix, and each <p>
// paragraph that holds no nested tag. The static patterns are built once for all calls.
Truth truthOf(const QString& page)
{
    Truth t;
    static const QRegularExpression title(QStringLiteral("<title>(.*) - 示例站</title>"));
    // A page whose title lacks this form gives an empty capture, so the headline comparison below
    // would then expect an empty string.
    t.title = title.match(page).captured(1);
    static const QRegularExpression para(QStringLiteral("<p>([^<]*)</p>"));
    for (auto it = para.globalMatch(page); it.hasNext();)
        t.paragraphs << it.next().captured(1);
    return t;
}

// Builds count samples from the numbered article files 1..count of one layout, each under its own
// URL so the proposer sees distinct pages.
std::vector<SamplePage> samplesOf(const QString& layout, bool gbk, int count)
{
    std::vector<SamplePage> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({QStringLiteral("http://site.example/a/%1.html").arg(i),
                       PageText(layout, QStringLiteral("article%1.html").arg(i), gbk)});
    return out;
}

} // namespace

TEST(ItemProposal, TitleAndBodyRulesGiveEverySamplesHeadlineAndBody)
{
    for (const char* layout : kLayouts) {
        for (const bool gbk : {false, true}) {
            // Both two and three samples are tried, so the rules must hold with the smallest
            // number of samples too.
            for (const int count : {2, 3}) {
                SCOPED_TRACE(std::string(layout) + (gbk ? " GBK " : " UTF-8 ") + std::to_string(count));
                const std::vector<SamplePage> samples = samplesOf(QString::fromLatin1(layout), gbk, count);
                const ArticleProposal a = ProposeItems(samples);
                const ItemProposal* title = itemNamed(a, QStringLiteral("标题"));
                const ItemProposal* body = itemNamed(a, QStringLiteral("正文"));
                ASSERT_TRUE(title && body);
                // automatic false means real rules were found, not a fallback to extraction.
                EXPECT_FALSE(title->automatic) << S(title->rule);
                EXPECT_FALSE(body->automatic) << S(body->rule);
                // The title rule must not include the site-name suffix that the page titles carry.
                EXPECT_FALSE(title->rule.contains(QStringLiteral("示例站"))) << S(title->rule);
                // One value is required per sample, and these asserts end the iteration before
                // values[i] could be read out of range.
                ASSERT_EQ(title->values.size(), qsizetype(count));
                ASSERT_EQ(body->values.size(), qsizetype(count));
                for (int i = 0; i < count; ++i) {
                    const Truth truth = truthOf(samples[size_t(i)].page);
                    EXPECT_EQ(S(title->values[i].trimmed()), S(truth.title)) << S(title->rule);
                    for (const QString& p : truth.paragraphs)
                        EXPECT_TRUE(body->values[i].contains(p)) << S(body->rule) << "\n"
                                                                 << S(body->values[i]);
                    // The related-articles and about-us texts from the surrounding blocks must
                    // never reach the body.
                    EXPECT_FALSE(body->values[i].contains(QStringLiteral("相关文章"))) << S(body->rule);
                    EXPECT_FALSE(body->values[i].contains(QStringLiteral("关于我们"))) << S(body->rule);
                }
                // Time is stated on every layout's samples.
                const ItemProposal* time = itemNamed(a, QStringLiteral("时间"));
                ASSERT_TRUE(time);
                // Only the first sample's time is checked, against the date the fixture writes.
                EXPECT_TRUE(time->values.first().contains(QStringLiteral("2024-12-02"))) << S(time->rule);
                // Two layouts split their articles into pages.
                const bool paginated = std::string(layout) == "dl" || std::string(layout) == "cards";
                EXPECT_EQ(a.pagination.isEmpty(), !paginated) << S(a.pagination);
                if (paginated) {
                    // The pagination link template must carry the file id placeholder.
                    EXPECT_TRUE(a.paginationLinks.contains(QStringLiteral("<%fileid%>")));
                }
            }
        }
    }
}

TEST(ItemCorrection, ClickedElementBecomesTheItemOnEverySample)
{
    for (const bool gbk : {false, true}) {
        SCOPED_TRACE(gbk ? "GBK" : "UTF-8");
        const std::vector<SamplePage> samples = samplesOf(QStringLiteral("dl"), gbk, 3);
        // The byline of the second sample, as the browser shows its text.
        const ItemProposal info =
            CorrectItem(samples, QStringLiteral("来源"), 1, QStringLiteral("2024-12-03 09:02 来源：本站"));
        EXPECT_FALSE(info.automatic) << S(info.rule);
        ASSERT_EQ(info.values.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Each sample carries its own date: 2024-12-02 for index 0, up to 2024-12-04 for index
            // 2.
            EXPECT_TRUE(info.values[i].contains(QStringLiteral("2024-12-0%1").arg(i + 2)))
                << S(info.values[i]);
            EXPECT_TRUE(info.values[i].contains(QStringLiteral("来源：本站"))) << S(info.values[i]);
        }
        // Text that is on no element: extraction stands in.
        const ItemProposal missing =
            CorrectItem(samples, QStringLiteral("作者"), 0, QStringLiteral("并不存在的文字"));
        // Text found on no element gives an automatic item instead of a rule.
        EXPECT_TRUE(missing.automatic);
    }
}

TEST(ItemProposal, BodyTagNumberedPerArticleIsWrittenWithAWildcard)
{
    // Nothing but the opening tag, numbered per article, stands right before the body.
    std::vector<SamplePage> samples;
    // The three bodies share little text, so a rule can only anchor on the markup around them.
    const char* const bodies[] = {"第一篇的正文，写得很长很长，有好几句话。还有第二句。",
                                  "第二篇的正文，内容完全不同，同样有好几句话。还有第二句。",
                                  "第三篇的正文，讲的又是另一件事，也有好几句话。还有第二句。"};
    for (int i = 0; i < 3; ++i)
        samples.push_back(
            {QStringLiteral("http://site.example/a/%1.html").arg(i),
             QStringLiteral("<html><head><title>标题%1 - 站</title></head><body><h1>标题%1</h1>"
                            "<div class=\"entry\" data-id=\"%2\">%3</div>\n<div class=\"share\">分享</div>"
                            "</body></html>")
                 .arg(i)
                 .arg(100 + i)
                 .arg(QString::fromUtf8(bodies[i]))});
    const ArticleProposal a = ProposeItems(samples);
    const ItemProposal* body = itemNamed(a, QStringLiteral("正文"));
    ASSERT_TRUE(body);
    EXPECT_FALSE(body->automatic) << S(body->rule);
    // The per-article id must not be written into the rule.
    EXPECT_FALSE(body->rule.contains(QStringLiteral("100"))) << S(body->rule);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(S(body->values.value(i)), bodies[i]) << S(body->rule);
}

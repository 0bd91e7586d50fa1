// Article extraction without rules, on the corpus in fixtures/extract: pages laid out like
// portal news, old table-layout portals, blogs, forums and government notices, in UTF-8 and
// GBK, with and without a declared charset, each with the body text a reader keeps.

#include "base/log.h"
#include "base/records.h"
#include "engine/extract/autoitem.h"
#include "engine/extract/extract.h"
#include "engine/extract/shingles.h"
#include "net/charset.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace mossgrove {
namespace {

// The trailing slash lets each fixture name be appended directly to the folder given by
// MOSSGROVE_TEST_FIXTURES.
const QString kCorpus = QStringLiteral(MOSSGROVE_TEST_FIXTURES "/extract/");

QByteArray readBytes(const QString& name)
{
    QFile f(kCorpus + name);
    // EXPECT rather than ASSERT reports a missing fixture by name, and the caller then goes on
    // with the empty array that readAll gives for an unopened file.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// One row of manifest.tsv; an empty title marks a page that holds no article.
struct CorpusPage
{
    QString file, title, date, author;
};

QList<CorpusPage> manifest()
{
    QList<CorpusPage> pages;
    // Lines are split on '\n' only, and blank lines and lines starting with '#' are skipped.
    for (const QString& line : QString::fromUtf8(readBytes(QStringLiteral("manifest.tsv"))).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(u'\t');
        // value() gives an empty string for a missing column, so a short row yields empty fields
        // instead of an out-of-range access.
        pages.append({f.value(0), f.value(1), f.value(2), f.value(3)});
    }
    return pages;
}

// The page decoded as the engine decodes a fetched page whose answer names no charset.
ExtractedArticle extractFile(const QString& file)
{
    // The decoded text goes straight to ExtractArticle, so every corpus check covers charset
    // detection and extraction together.
    return ExtractArticle(DecodePageText(readBytes(file), 0));
}

TEST(Extract, CorpusPagesGiveTitleFirstAndLastParagraphTimeAndAuthor)
{
    const QList<CorpusPage> pages = manifest();
    // Without this, an unreadable manifest would leave the loop empty and the test would pass
    // having checked nothing.
    ASSERT_FALSE(pages.isEmpty());
    for (const CorpusPage& p : pages) {
        if (p.title.isEmpty())
            continue; // the pages without an article have their own test
        SCOPED_TRACE(p.file.toStdString());
        const ExtractedArticle a = extractFile(p.file);
        // An ASSERT inside the loop returns from the whole test, so a page where nothing is found
        // leaves every later page unchecked until it passes.
        ASSERT_TRUE(a.found()) << a.failure.toStdString();
        // chopped(5) drops ".html", so "01-river-portal-utf-8-declared.html" pairs with
        // "01-river-portal-utf-8-declared.txt".
        const QString txt = p.file.chopped(5) + QStringLiteral(".txt");
        // Trimming before the split keeps blank lines at the ends of the .txt from becoming an
        // empty first or last entry.
        const QStringList want = QString::fromUtf8(readBytes(txt)).trimmed().split(u'\n');
        const QStringList got = a.text.split(u'\n');
        EXPECT_EQ(a.title.toStdString(), p.title.toStdString());
        // Only the first and last paragraphs must match exactly, and only the extracted side is
        // trimmed. The middle is judged by the shingle overlap below, which tolerates small
        // differences.
        EXPECT_EQ(got.first().trimmed().toStdString(), want.first().toStdString());
        EXPECT_EQ(got.last().trimmed().toStdString(), want.last().toStdString());
        EXPECT_EQ(a.date.toStdString(), p.date.toStdString());
        EXPECT_EQ(a.author.toStdString(), p.author.toStdString());
        // Precision is taken over the extracted text and recall over the expected one, and both
        // must reach 0.95.
        const ShingleScore s = CompareShingles(a.text, want.join(u'\n'));
        EXPECT_GE(s.precision, 0.95);
        EXPECT_GE(s.recall, 0.95);
    }
}

TEST(Extract, PagesWithoutAnArticleGiveNothingAndSayWhy)
{
    const struct
    {
        const char* file;
        const char* reason;
    } cases[] = {
        {"90-list-gbk-undeclared.html", "未找到正文：页面像是文章列表"},
        {"91-login-utf-8-declared.html", "未找到正文：页面像是登录页"},
        {"92-empty.html", "页面为空"},
        {"93-blog-index-utf-8-declared.html", "未找到正文：页面像是文章列表"}, // entries with summaries
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ExtractedArticle a = extractFile(QString::fromLatin1(c.file));
        EXPECT_FALSE(a.found());
        EXPECT_EQ(a.failure.toStdString(), c.reason);
        // A failed extraction leaves no partial result in title, html or text.
        EXPECT_TRUE(a.title.isEmpty() && a.html.isEmpty() && a.text.isEmpty());
    }
    // An empty string passed directly fails with the same reason as the empty fixture, without any
    // decoding.
    EXPECT_EQ(ExtractArticle(QString()).failure.toStdString(), "页面为空");
}

TEST(Extract, GbkPageWithoutDeclaredCharsetIsReadThroughTheEnginesDecoding)
{
    const QString file = QStringLiteral("08-noodle-forum-gbk-undeclared.html");
    const QByteArray bytes = readBytes(file);
    // These two preconditions keep the fixture meaningful: no charset is declared, and strict
    // UTF-8 decoding rejects the bytes. A pass therefore proves the GBK reading, not a lucky UTF-8
    // one.
    ASSERT_TRUE(DeclaredCharset(bytes).isEmpty());
    ASSERT_TRUE(DecodeUtf8(bytes, false).isEmpty()); // not UTF-8: only the GBK reading works
    const ExtractedArticle a = extractFile(file);
    EXPECT_EQ(a.title.toStdString(), "一碗热干面里的老城记忆");
    EXPECT_TRUE(a.text.startsWith(QStringLiteral("每次回到老城"))) << a.text.left(40).toStdString();
    EXPECT_FALSE(a.text.contains(QStringLiteral("谢谢楼主分享"))); // a reply, not the post
}

TEST(Extract, BodyHtmlKeepsPicturesLinksAndTablesAndDropsFurniture)
{
    const ExtractedArticle portal = extractFile(QStringLiteral("01-river-portal-utf-8-declared.html"));
    // The image keeps its relative src exactly as the page wrote it.
    EXPECT_TRUE(portal.html.contains(QStringLiteral("<img src=\"/uploads/2025/river_1.jpg\"")))
        << portal.html.toStdString();
    // The body html opens with a paragraph, so neither the headline nor a wrapper element comes
    // before it.
    EXPECT_TRUE(portal.html.startsWith(QStringLiteral("<p>")));
    for (const char* furniture :
         {"分享到", "相关新闻", "网友评论", "版权所有", "责任编辑", "当前位置", "热门排行"})
        EXPECT_FALSE(portal.html.contains(QString::fromUtf8(furniture))) << furniture;

    const ExtractedArticle notice = extractFile(QStringLiteral("10-notice-notice-utf-8-declared.html"));
    // Tables stay as markup with their header cells, while the notice's print link is dropped.
    EXPECT_TRUE(notice.html.contains(QStringLiteral("<tr><th>缴费档次</th>"))) << notice.html.toStdString();
    EXPECT_FALSE(notice.html.contains(QStringLiteral("打印本页")));
}

// Small pages, each showing one kind of furniture inside the article's own container.
TEST(Extract, FurnitureInsideTheArticleGoesAndTheArticleStays)
{
    const struct
    {
        const char* why;
        const char* body; // inside <body>, after a <title> of "测试文章_站"
        const char* html;
        const char* author;
    } cases[] = {
        {"the caption of a related list goes with it; a heading beginning with the same word stays",
         "<article><h1>测试文章</h1><p>第一段文字，说明一些情况。</p><h3>评论员文章</"
         "h3><p>第二段文字，继续说明。</p>"
         "<h3>推荐阅读</h3><ul><li><a href=\"/1\">文章一</a></li><li><a "
         "href=\"/2\">文章二</a></li></ul></article>",
         "<p>第一段文字，说明一些情况。</p>\n<h3>评论员文章</h3>\n<p>第二段文字，继续说明。</p>", ""},
        {"a table that only lays out paragraphs is read as paragraphs",
         "<div "
         "class=\"content\"><p>表格之前的一段，有些文字。</p><table><tr><td><p>表格里的第一段，有标点。</p>"
         "<p>表格里的第二段，也有标点。</p></td><td><img "
         "src=\"/a.jpg\"></td></tr></table><p>最后一段，结束。</p></div>",
         "<p>表格之前的一段，有些文字。</p>\n<p>表格里的第一段，有标点。</p>\n<p>表格里的第二段，也有标点。</"
         "p>\n"
         "<p><img src=\"/a.jpg\"></p>\n<p>最后一段，结束。</p>",
         ""},
        {"a credit line and a captioned link list go; a sentence beginning with 记者 stays",
         "<h1>测试文章</h1><div class=\"text\"><p>文/张三</p><p>记者从市里获悉，今年的桂花开得早。</p>"
         "<p>桂花香飘满城，街上热闹起来。</p><p><strong>相关阅读：</strong></p><p><a "
         "href=\"/1\">桂花糕的做法</a></p>"
         "<p><a href=\"/2\">赏桂好去处</a></p></div>",
         "<p>记者从市里获悉，今年的桂花开得早。</p>\n<p>桂花香飘满城，街上热闹起来。</p>", "张三"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each body is wrapped in the same minimal document. The h1 never appears in the expected
        // html, and blocks are joined by a single "\n", so that separator is part of what is
        // compared.
        const ExtractedArticle a =
            ExtractArticle(QStringLiteral("<html><head><title>测试文章_站</title></head><body>") +
                           QString::fromUtf8(c.body) + QStringLiteral("</body></html>"));
        EXPECT_EQ(a.html.toStdString(), c.html);
        EXPECT_EQ(a.author.toStdString(), c.author);
    }
}

TEST(Extract, ShingleScoreCountsHanCharactersAndWordsAsTokens)
{
    const struct
    {
        const char* got;
        const char* want;
        double precision, recall;
    } cases[] = {
        {"今天天气很好。", "今天，天气很好！", 1.0, 1.0}, // punctuation is not a token
        {"Log files grow 20 GB a day", "log files grow 20 gb a day", 1.0, 1.0},
        {"", "今天天气很好", 0.0, 0.0},
        {"今天天气很好明天下雨", "今天天气很好", 3.0 / 7.0, 1.0},
    };
    // The last case fits runs of four tokens. Ten Han characters give seven runs and the six
    // expected characters give three, and all three are found, so precision is 3/7 and recall is
    // 1. Case is folded and digits count as words, so the two Latin sentences score 1, and an
    // empty extraction scores 0 on both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.got);
        const ShingleScore s = CompareShingles(QString::fromUtf8(c.got), QString::fromUtf8(c.want));
        EXPECT_DOUBLE_EQ(s.precision, c.precision);
        EXPECT_DOUBLE_EQ(s.recall, c.recall);
    }
}

TEST(Extract, PageDrawnByScriptGivesTheArticleItsJsonLdStates)
{
    const ExtractedArticle a = ExtractArticle(QStringLiteral(
        "<html><head><title>夜跑的人_城市频道</title><script type=\"application/ld+json\">"
        "{\"@type\":\"NewsArticle\",\"headline\":\"夜跑的人\",\"datePublished\":\"2025-07-02T21:30:00+08:"
        "00\","
        "\"author\":[{\"@type\":\"Person\",\"name\":\"马骁\"}],"
        "\"articleBody\":\"晚上九点，江边步道上跑步的人多了起来。\\n他们大多是附近的上班族，<下班>"
        "后跑上五公里。\"}"
        "</script></head><body><div id=\"app\"></div><script src=\"/app.js\"></script></body></html>"));
    ASSERT_TRUE(a.found()) << a.failure.toStdString();
    EXPECT_EQ(a.title.toStdString(), "夜跑的人");
    // The "\n" in articleBody splits it into two paragraphs, and its angle brackets are escaped,
    // so text from JSON-LD never becomes markup.
    EXPECT_EQ(a.html.toStdString(), "<p>晚上九点，江边步道上跑步的人多了起来。</p>\n"
                                    "<p>他们大多是附近的上班族，&lt;下班&gt;后跑上五公里。</p>");
    // The ISO timestamp is rewritten as date, a space, then time. The clock time is kept as
    // written and the offset is dropped.
    EXPECT_EQ(a.date.toStdString(), "2025-07-02 21:30:00");
    // The author is the name of the Person inside the author array.
    EXPECT_EQ(a.author.toStdString(), "马骁");
}

TEST(Extract, AutoRuleIsTheWholeRuleAndFillsItemsByTheirNames)
{
    const struct
    {
        const char* rule;
        bool automatic;
    } rules[] = {
        {"<%auto%>", true},
        {" <%AUTO%>\r\n", true},
        {"<div><%auto%></div>", false},
        {"<%auto%><%content%>", false},
        {"<%autox%>", false},
        {"", false},
    };
    // The marker must be the whole rule. Surrounding whitespace and letter case are ignored, but
    // any other text, a longer tag or an empty rule makes it an ordinary rule.
    for (const auto& r : rules)
        EXPECT_EQ(IsAutoRule(QString::fromUtf8(r.rule)), r.automatic) << r.rule;

    // The page is decoded exactly as extractFile does it, so the direct extraction and
    // AutoItemValue work on the same text.
    const QString page = DecodePageText(readBytes(QStringLiteral("01-river-portal-utf-8-declared.html")), 0);
    const ExtractedArticle a = ExtractArticle(page);
    const struct
    {
        QString item, value;
    } items[] = {
        {items::kTitle, a.title},
        {items::kContent, a.html},
        {QStringLiteral("发布时间"), a.date},
        {QStringLiteral("日期"), a.date},
        {QStringLiteral("作者"), a.author},
        {QStringLiteral("摘要"), a.text},
        {items::kThumbnail, QStringLiteral("/uploads/2025/river_1.jpg")},
    };
    // Both 发布时间 and 日期 resolve to the date, 作者 to the author and 摘要 to the plain text. Each item
    // read through AutoItemValue must equal the field that ExtractArticle gave.
    for (const auto& i : items) {
        SCOPED_TRACE(i.item.toStdString());
        // This guards against both sides being empty and matching trivially.
        EXPECT_FALSE(i.value.isEmpty());
        EXPECT_EQ(AutoItemValue(i.item, page).toStdString(), i.value.toStdString());
    }
    // An empty page gives an empty item, not an error text.
    EXPECT_TRUE(AutoItemValue(items::kContent, QString()).isEmpty());
}

TEST(Extract, AutoItemOnAPageWithoutAnArticleIsEmptyAndTheLogSaysWhy)
{
    struct Recorder : LogSink
    {
        QStringList lines;
        // The recorder keeps only the text of each line and ignores pane and colour.
        void line(Pane, const QString& text, LogColour) override { lines << text; }
    } recorder;
    InstallLogSink(&recorder);
    const QString page = DecodePageText(readBytes(QStringLiteral("90-list-gbk-undeclared.html")), 0);
    EXPECT_TRUE(AutoItemValue(items::kTitle, page).isEmpty());
    EXPECT_TRUE(AutoItemValue(items::kContent, page).isEmpty());
    // The sink is removed before the checks, so no later logging reaches this local recorder.
    InstallLogSink(nullptr);
    // Once per page, not once per item.
    EXPECT_EQ(recorder.lines.count(QStringLiteral("提示：自动识别结果：未找到正文：页面像是文章列表")), 1)
        << recorder.lines.join(u'\n').toStdString();
}

} // namespace
} // namespace mossgrove

// List detection on pages of six layouts, each served in UTF-8 and in GBK, with
// navigation, pagination and "hot" or related blocks beside the list.

#include "engine/propose/propose.h"
#include "propose/proposefixtures.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// The address that list pages are parsed under and that the expected links are resolved against.
const QString kListUrl = QStringLiteral("http://site.example/col/list.html");

// How a found link list compares with the wanted one: wanted links found, wanted links not found,
// and found links not wanted.
struct Figures
{
    int exact = 0, missing = 0, extra = 0;
};

// Membership is looked up in sets, so order does not matter, but each duplicate in a list is
// counted again. For example, found {a,b,x} against wanted {a,b,c} gives exact 2, missing 1, extra
// 1.
Figures compare(const QStringList& found, const QStringList& wanted)
{
    const QSet<QString> f(found.begin(), found.end()), w(wanted.begin(), wanted.end());
    Figures r;
    for (const QString& l : wanted)
        (f.contains(l) ? r.exact : r.missing)++;
    for (const QString& l : found)
        r.extra += !w.contains(l);
    return r;
}

} // namespace

TEST(ListProposal, FirstProposalCollectsExactlyTheArticleLinksOfEveryLayout)
{
    for (const char* layout : kLayouts) {
        for (const bool gbk : {false, true}) {
            const QString name = QString::fromLatin1(layout);
            SCOPED_TRACE(std::string(layout) + (gbk ? " GBK" : " UTF-8"));
            const QString page = PageText(name, QStringLiteral("list.html"), gbk);
            const QStringList wanted = ExpectedLinks(name, QStringLiteral("expected.txt"), kListUrl);
            const std::vector<ListProposal> proposals = ProposeLists(page, kListUrl);
            ASSERT_FALSE(proposals.empty());
            const ListProposal& first = proposals.front();
            const Figures f = compare(first.links, wanted);
            // Prints the figures for every layout, passing or not, so the output shows how close
            // each came before the strict comparison.
            std::printf("%-6s %-5s exact %2d missing %d extra %d  %s\n", layout, gbk ? "GBK" : "UTF-8",
                        f.exact, f.missing, f.extra, S(first.description).c_str());
            // Joining with newlines makes the comparison check order as well as membership.
            EXPECT_EQ(S(first.links.join(u'\n')), S(wanted.join(u'\n')))
                << "RLlist: " << S(first.list) << "\nRLlisttitle: " << S(first.listTitle);
            EXPECT_TRUE(first.exact);
            // Rules a person can save: no two tags side by side.
            EXPECT_FALSE(first.list.contains(QStringLiteral("%><%")) ||
                         first.listTitle.contains(QStringLiteral("%><%")));
            // Titles come without markup.
            for (const QString& t : first.titles)
                EXPECT_FALSE(t.contains(u'<')) << S(t);
        }
    }
}

namespace {

// Writes count anchors to /a/<i>.html for i from `from`, each wrapped in itemOpen and itemClose.
// When alternate is given, odd i open with it instead, so from 1 gives alternate, itemOpen,
// alternate and so on. Titles cycle through eight, so i and i+8 share a title.
QString entries(const char* itemOpen, const char* itemClose, int from, int count,
                const char* alternate = nullptr)
{
    static const char* const titles[] = {"城市公园新增三条步道",     "图书馆延长周末开放时间",
                                         "老街改造工程进入收尾阶段", "高校毕业生就业形势分析",
                                         "冬季取暖安全提示",         "本地果农喜获丰收",
                                         "新能源公交线路开通",       "社区养老服务中心揭牌"};
    QString out;
    for (int i = from; i < from + count; ++i) {
        const char* open = alternate && i % 2 ? alternate : itemOpen;
        out += QStringLiteral("%1<a href=\"/a/%2.html\">%3</a>%4\n")
                   .arg(QString::fromUtf8(open))
                   .arg(i)
                   .arg(QString::fromUtf8(titles[i % 8]))
                   .arg(QString::fromUtf8(itemClose));
    }
    return out;
}

// The absolute URLs of the anchors that entries() writes for the same from and count, in the same
// order.
QStringList links(int from, int count)
{
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out << QStringLiteral("http://site.example/a/%1.html").arg(i);
    return out;
}

} // namespace

TEST(ListProposal, HardLayouts)
{
    struct Case
    {
        // Label that SCOPED_TRACE shows for a failing case.
        const char* what;
        QString page;
        QStringList wanted;
        const char* neverQuoted; // markup no rule may lean on
    };
    // Every case wants entries 1..8 in order. Where there is a side block, its entries are
    // numbered 50, 60, 70 or 90 onward, so any leak shows up as an extra link.
    const Case cases[] = {
        {"entries alternating their class",
         QStringLiteral("<div class=\"nav\"><a href=\"/\">首页</a></div><ul class=\"list\">") +
             entries("<li class=\"odd\">", "</li>", 1, 8, "<li class=\"even\">") +
             QStringLiteral("</ul><div class=\"hot\"><ul>") + entries("<li>", "</li>", 90, 5) +
             QStringLiteral("</ul></div>"),
         links(1, 8), nullptr},
        {"a plain list beside a plain ranking of the same size",
         QStringLiteral("<div class=\"left\"><ul>") + entries("<li>", "</li>", 1, 8) +
             QStringLiteral("</ul></div>\n<div class=\"right\"><h3>本周热榜</h3><ul>") +
             entries("<li>", "</li>", 50, 8) + QStringLiteral("</ul></div>"),
         links(1, 8), nullptr},
        {"class names a build tool made",
         QStringLiteral(
             "<div class=\"Header_nav__9fKq2\"><a href=\"/\">首页</a> <a href=\"/news/\">新闻</a></div>"
             "<div class=\"List_wrap__3xYz9\">") +
             entries("<div class=\"Item_item__1aB2c\"><h3>", "</h3></div>", 1, 8) + QStringLiteral("</div>"),
         links(1, 8), "__"},
        {"a ranking styled like the list",
         QStringLiteral("<div class=\"main\"><ul class=\"list\">") + entries("<li>", "</li>", 1, 8) +
             QStringLiteral("</ul></div><div class=\"side\"><h3>阅读排行</h3><ul class=\"list\">") +
             entries("<li>", "</li>", 60, 6) + QStringLiteral("</ul></div>"),
         links(1, 8), nullptr},
        {"posts each with a class of its own",
         QStringLiteral("<main id=\"main\" class=\"site-main\">") +
             entries("<article class=\"post-7 post type-post category-news\"><header class=\"entry-header\">"
                     "<h2 class=\"entry-title\">",
                     "</h2></header><div class=\"entry-summary\"><p>摘要文字。</p></div></article>", 1, 8,
                     "<article class=\"post-9 post type-post category-life\"><header class=\"entry-header\">"
                     "<h2 class=\"entry-title\">") +
             QStringLiteral("</main><aside class=\"widget-area\"><ul>") + entries("<li>", "</li>", 70, 5) +
             QStringLiteral("</ul></aside>"),
         links(1, 8), "post-7"},
        {"entries with a column link and a picture beside the title",
         QStringLiteral("<ul class='e2'>") +
             entries(
                 "<li><a href='/a/list_1.html' class='lm_name'>[栏目]</a><span class='t'>",
                 "</span>"
                 "<span class='info'><small>日期：</small>2024-01-01</span><p class='intro'>摘要……</p></li>",
                 1, 8) +
             QStringLiteral("</ul>"),
         links(1, 8), nullptr},
        {"entries split into several lists under one parent",
         QStringLiteral("<div class=\"main\"><ul>") + entries("<li>", "</li>", 1, 4) +
             QStringLiteral("</ul><div class=\"banner\"><a "
                            "href=\"http://ads.example.net/\">广告位招商中欢迎垂询</a></div><ul>") +
             entries("<li>", "</li>", 5, 4) + QStringLiteral("</ul></div>"),
         links(1, 8), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ListProposal> proposals = ProposeLists(c.page, kListUrl);
        ASSERT_FALSE(proposals.empty());
        const ListProposal& first = proposals.front();
        // Joined with spaces, so order must match as well.
        EXPECT_EQ(S(first.links.join(u' ')), S(c.wanted.join(u' ')))
            << "RLlist: " << S(first.list) << "\nRLlisttitle: " << S(first.listTitle);
        // These cases name a generated class fragment, "__" from the build-tool names or "post-7"
        // from the per-post classes, that neither rule may contain.
        if (c.neverQuoted) {
            EXPECT_FALSE(first.list.contains(QLatin1String(c.neverQuoted))) << S(first.list);
            EXPECT_FALSE(first.listTitle.contains(QLatin1String(c.neverQuoted))) << S(first.listTitle);
        }
    }
}

TEST(ListProposal, PageWithABaseAddressGetsAUrlTemplate)
{
    // The browser follows relative links from <base href>; the list analysis composes them
    // from the list URL unless the rule's URL template says otherwise.
    const QString page =
        QStringLiteral(
            "<html><head><base href=\"http://www.example.net/news/2024/\"></head><body><ul class=\"list\">") +
        entries("<li>", "</li>", 1, 5).replace(QStringLiteral("href=\"/a/"), QStringLiteral("href=\"a/")) +
        QStringLiteral("</ul></body></html>");
    const std::vector<ListProposal> proposals = ProposeLists(page, kListUrl);
    ASSERT_FALSE(proposals.empty());
    const ListProposal& first = proposals.front();
    // The URL template puts the base address before the file id placeholder.
    EXPECT_EQ(S(first.urlFile), "http://www.example.net/news/2024/<%fileid%>");
    ASSERT_EQ(first.links.size(), 5);
    // Resolving "a/1.html" against the base gives the base's path, not a path on site.example.
    EXPECT_EQ(S(first.links.first()), "http://www.example.net/news/2024/a/1.html");
    EXPECT_TRUE(first.exact);
}

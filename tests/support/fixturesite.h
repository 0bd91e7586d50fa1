#pragma once

// The fixture web site of tests/fixtures/site, served on a loopback server: a garden
// magazine with two GBK list pages and ten articles.
//
//   /list_1.htm, /list_2.htm   list pages; the list area lies between <!--list--> and
//                              <!--/list-->; list_2 also lists 股票行情分析 (art/99.htm),
//                              which the keyword filter of the plan keeps out
//   /art/N.htm                 level 1 (文章页) of article N (1..10): <h1> title and a
//                              link to level 2; article 7's heading adds the sensitive
//                              word 赌博 that its list title lacks
//   /art/p2_N.htm              level 2 (内容页): <div id="content"> body
//   /art/p2_3_2.htm, p2_3_3    article 3 continued, found through pagination links
//   /art/p2_4_2.htm, p2_4_3    article 4 continued, found by computed URLs; the last
//                              one carries the last-page signature 尾页
//   /img/2.gif, /img/8.gif     pictures, referenced as ../img/2.gif and /img/8.gif
//
// The source files are UTF-8 so they stay readable; they are served as GBK bytes with
// "charset=gbk" in the header and in the page.

#include "support/loopbackserver.h"
#include "support/testdb.h"

#include <QString>

namespace mossgrove::test {

class FixtureSite
{
public:
    // Registers every file of the site on the server, under its path in the folder.
    explicit FixtureSite(LoopbackServer& server);

    QByteArray url(const QByteArray& path) const { return m_server.url(path); }

    // The title the list page gives article n (1..10).
    static QString ListTitle(int n);
    // The folder holding the site's files; empty when it cannot be found.
    static QString SourceFolder();

    enum class Pagination
    {
        Collect, // pagination links read from the pages (article 3 spans three pages)
        Computed // page URLs computed from the page address (article 4 spans three pages)
    };
    struct PlanIds
    {
        int plan = 0;
        int cj = 0;
        int key = 0;
        int post = 0;
    };
    // A plan with its collection, intermediate and publishing rules for this site:
    //  - list URL list_<step 1..2, looping>.htm, list entries top down, chkmode 0 (link);
    //  - two levels 文章页 (标题) and 内容页 (正文, paginated, synonyms, trim, not empty);
    //  - src attributes made absolute;
    //  - title keywords 种 苔 园 盆 肥 花, sensitive title word 赌博;
    //  - synonyms 养护=照料 and 方法=办法, no paragraph shuffle;
    //  - publishing to <server>/post with the parameters title and content.
    // selfchk is on, so plans of both kinds can collect the same list.
    PlanIds CreatePlan(TestFolder& folder, Pagination mode = Pagination::Collect,
                       const QString& name = QStringLiteral("苔园")) const;

private:
    LoopbackServer& m_server;
};

} // namespace mossgrove::test

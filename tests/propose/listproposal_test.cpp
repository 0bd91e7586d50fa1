// List detection on pages of six layouts, each served in UTF-8 and in GBK, with
// navigation, pagination and "hot" or related blocks beside the list.

#include "engine/propose/propose.h"
#include "propose/proposefixtures.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

const QString kListUrl = QStringLiteral("http://site.example/col/list.html");

struct Figures
{
    int exact = 0, missing = 0, extra = 0;
};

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
            std::printf("%-6s %-5s exact %2d missing %d extra %d  %s\n", layout, gbk ? "GBK" : "UTF-8", f.exact,
                        f.missing, f.extra, S(first.description).c_str());
            EXPECT_EQ(S(first.links.join(u'\n')), S(wanted.join(u'\n')))
                << "RLlist: " << S(first.list) << "\nRLlisttitle: " << S(first.listTitle);
            EXPECT_TRUE(first.exact);
            // Titles come without markup.
            for (const QString& t : first.titles)
                EXPECT_FALSE(t.contains(u'<')) << S(t);
        }
    }
}

#include "config/coreruleproposer.h"

#include "config/ruleproposer.h"
#include "engine/propose/propose.h"

namespace mossgrove::wizard {

namespace {

// The wizard's proposals are the engine's, field for field.
ListProposal fromCore(const mossgrove::ListProposal& p)
{
    return {p.list,   p.listTitle, p.urlFile,     p.links,
            p.titles, p.score,     p.description, p.verifiedOnSecondPage,
            p.exact,  p.selector};
}

mossgrove::ListProposal toCore(const ListProposal& p)
{
    mossgrove::ListProposal c;
    c.list = p.list;
    c.listTitle = p.listTitle;
    c.urlFile = p.urlFile;
    c.links = p.links;
    c.titles = p.titles;
    c.score = p.score;
    c.description = p.description;
    c.verifiedOnSecondPage = p.verifiedOnSecondPage;
    c.exact = p.exact;
    c.selector = p.selector;
    return c;
}

ItemProposal fromCore(const mossgrove::ItemProposal& i)
{
    return {i.name, i.rule, i.automatic, i.values};
}

std::vector<mossgrove::SamplePage> toCore(const std::vector<SamplePage>& samples)
{
    std::vector<mossgrove::SamplePage> core;
    for (const SamplePage& s : samples)
        core.push_back({s.url, s.page});
    return core;
}

class CoreRuleProposer final : public RuleProposer
{
public:
    std::vector<ListProposal> proposeLists(const QString& page, const QString& pageUrl) override
    {
        std::vector<ListProposal> proposals;
        for (const mossgrove::ListProposal& p : ProposeLists(page, pageUrl))
            proposals.push_back(fromCore(p));
        return proposals;
    }
    QString nextListPage(const QString& page, const QString& pageUrl) override
    {
        return FindNextListPage(page, pageUrl);
    }
    void verifyOnSecondPage(std::vector<ListProposal>& proposals, const QString& page2,
                            const QString& page2Url) override
    {
        std::vector<mossgrove::ListProposal> core;
        for (const ListProposal& p : proposals)
            core.push_back(toCore(p));
        VerifyOnSecondPage(core, page2, page2Url);
        for (size_t i = 0; i < core.size() && i < proposals.size(); ++i)
            proposals[i].verifiedOnSecondPage = core[i].verifiedOnSecondPage;
    }
    ListProposal correctList(const QString& page, const QString& pageUrl, const QStringList& mustHave,
                             const QStringList& mustNot) override
    {
        return fromCore(CorrectList(page, pageUrl, mustHave, mustNot));
    }
    ArticleProposal proposeItems(const std::vector<SamplePage>& samples) override
    {
        const mossgrove::ArticleProposal core = ProposeItems(toCore(samples));
        ArticleProposal article;
        for (const mossgrove::ItemProposal& i : core.items)
            article.items.push_back(fromCore(i));
        article.pagination = core.pagination;
        article.paginationLinks = core.paginationLinks;
        return article;
    }
    ItemProposal correctItem(const std::vector<SamplePage>& samples, const QString& itemName, int sampleIndex,
                             const QString& clickedText) override
    {
        return fromCore(CorrectItem(toCore(samples), itemName, sampleIndex, clickedText));
    }
    SaveResult save(const QSqlDatabase& db, const SaveRequest& r) override
    {
        mossgrove::ArticleProposal article;
        for (const ItemProposal& i : r.article.items)
            article.items.push_back({i.name, i.rule, i.automatic, i.values});
        article.pagination = r.article.pagination;
        article.paginationLinks = r.article.paginationLinks;
        TRDataCj rule = ProposedCollectionRule(r.name, r.listUrl, toCore(r.list), article);
        // The login the wizard fetched with is the rule's login from now on.
        rule.lgcookies = r.cookies;
        const SavedProposal saved = SaveProposedRule(db, rule);
        return {saved.id, saved.error};
    }
};

} // namespace

bool InstallCoreRuleProposer()
{
    static CoreRuleProposer proposer;
    InstallRuleProposer(&proposer);
    return true;
}

} // namespace mossgrove::wizard

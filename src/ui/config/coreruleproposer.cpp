/*
 * Connects the wizard's proposer interface to the engine's proposal functions. Each override
 * passes its arguments straight through, except `save`, which builds a collection rule from the
 * request, copies in the wizard's cookies and stores it. `InstallCoreRuleProposer` registers a
 * function-local static instance, so the pointer it hands over stays valid for the whole run.
 */
#include "config/coreruleproposer.h"

#include "config/ruleproposer.h"
#include "engine/propose/propose.h"

namespace mossgrove::wizard {

namespace {

class CoreRuleProposer final : public RuleProposer
{
public:
    std::vector<ListProposal> proposeLists(const QString& page, const QString& pageUrl) override
    {
        return ProposeLists(page, pageUrl);
    }
    QString nextListPage(const QString& page, const QString& pageUrl) override
    {
        return FindNextListPage(page, pageUrl);
    }
    void verifyOnSecondPage(std::vector<ListProposal>& proposals, const QString& page2,
                            const QString& page2Url) override
    {
        VerifyOnSecondPage(proposals, page2, page2Url);
    }
    ListProposal correctList(const QString& page, const QString& pageUrl, const QStringList& mustHave,
                             const QStringList& mustNot) override
    {
        return CorrectList(page, pageUrl, mustHave, mustNot);
    }
    ArticleProposal proposeItems(const std::vector<SamplePage>& samples) override
    {
        return ProposeItems(samples);
    }
    ItemProposal correctItem(const std::vector<SamplePage>& samples, const QString& itemName, int sampleIndex,
                             const QString& clickedText) override
    {
        return CorrectItem(samples, itemName, sampleIndex, clickedText);
    }
    SaveResult save(const QSqlDatabase& db, const SaveRequest& r) override
    {
        TRDataCj rule = ProposedCollectionRule(r.name, r.listUrl, r.list, r.article);
        // The login the wizard fetched with is the rule's login from now on.
        rule.lgcookies = r.cookies;
        const SavedProposal saved = SaveProposedRule(db, rule);
        // The saved id and error are returned as the engine gave them, with no further check here.
        return {saved.id, saved.error};
    }
};

} // namespace

bool InstallCoreRuleProposer()
{
    // Because it is static, repeated calls register the same object rather than making a new one.
    static CoreRuleProposer proposer;
    InstallRuleProposer(&proposer);
    return true;
}

} // namespace mossgrove::wizard

#pragma once

#include "engine/propose/propose.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

namespace mossgrove::wizard {

// The wizard works on the engine's own proposals; only the seam below stands between
// them, so that tests can put a double in the engine's place.
using mossgrove::ArticleProposal;
using mossgrove::ItemProposal;
using mossgrove::ListProposal;
using mossgrove::SamplePage;

// What "完成" stores as a new collection rule.
struct SaveRequest
{
    QString name;
    QString listUrl; // one address a line
    QString cookies; // the login cookies the wizard fetched with
    ListProposal list;
    ArticleProposal article;
};

struct SaveResult
{
    int ruleId = 0; // 0 when nothing was saved
    QString error;
};

// What the wizard asks of the rule proposals. The engine's proposals stand behind it in
// the program; tests put a double in its place.
class RuleProposer
{
public:
    virtual ~RuleProposer() = default;

    // The candidate list areas of the page, best first.
    virtual std::vector<ListProposal> proposeLists(const QString& page, const QString& pageUrl) = 0;
    // The address of the list's next page, empty when the page shows no pagination.
    virtual QString nextListPage(const QString& page, const QString& pageUrl) = 0;
    // Marks the proposals that hold on that other page of the same list.
    virtual void verifyOnSecondPage(std::vector<ListProposal>& proposals, const QString& page2,
                                    const QString& page2Url) = 0;
    // The list rule derived again so that it takes the mustHave links and leaves the
    // mustNot links out.
    virtual ListProposal correctList(const QString& page, const QString& pageUrl, const QStringList& mustHave,
                                     const QStringList& mustNot) = 0;
    virtual ArticleProposal proposeItems(const std::vector<SamplePage>& samples) = 0;
    // The item's rule derived again so that on sample sampleIndex it gives the text the
    // person clicked.
    virtual ItemProposal correctItem(const std::vector<SamplePage>& samples, const QString& itemName,
                                     int sampleIndex, const QString& clickedText) = 0;
    virtual SaveResult save(const QSqlDatabase& db, const SaveRequest& request) = 0;
};

// The proposer the program's windows use (not owned); nullptr when none is installed.
void InstallRuleProposer(RuleProposer* proposer);
RuleProposer* InstalledRuleProposer();

} // namespace mossgrove::wizard

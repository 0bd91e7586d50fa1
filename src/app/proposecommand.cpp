/*
 * Implements the propose-rule console command. It fetches the list page at the given URL and asks
 * the engine for ranked list proposals. When a next page is found, it checks those proposals
 * against that page too. It prints up to five proposals and the entries found by the first one,
 * then fetches up to three of those entries as samples and proposes data item rules from them.
 * With --save NAME, the first proposal and the item proposal are stored as a new collection rule.
 * Every fetch uses the same EngineContext and the same fetch rule, which is built from the list
 * URL alone.
 */
#include "proposecommand.h"

#include "base/clock.h"
#include "console.h"
#include "engine/enginecontext.h"
#include "engine/propose/propose.h"
#include "run/session.h"

#include <QCommandLineParser>

namespace mossgrove {

namespace {

const QString kPropose = QStringLiteral("propose-rule");
const QString kSave = QStringLiteral("save");

enum ExitCode
{
    kOk = 0,
    kUsage = 2,
    kDatabase = 7,
    kNoList = 11,
};

// How many proposals and sample articles are shown.
constexpr size_t kShownProposals = 5;
constexpr int kSamples = 3;

QString line88()
{
    return QString(88, u'=');
}

// Collapses all runs of whitespace into single spaces first, so a multi-line value prints on one
// line. The result is then cut to 80 characters: a 120-character value prints as its first 80
// characters plus the ellipsis.
QString shortened(const QString& value)
{
    const QString one = value.simplified();
    return one.size() > 80 ? one.left(80) + QStringLiteral("……") : one;
}

void printProposal(size_t index, const ListProposal& p)
{
    // The index is zero-based and printed one-based. The second-page note is added only when the
    // proposal was verified on that page.
    PrintLine(
        QStringLiteral("方案%1：%2%3")
            .arg(index + 1)
            .arg(p.description, p.verifiedOnSecondPage ? QStringLiteral("，第二页验证通过") : QString()));
    PrintLine(QStringLiteral("  列表区域规则：") + p.list);
    PrintLine(QStringLiteral("  列表分析规则：") + p.listTitle);
    if (!p.urlFile.isEmpty())
        PrintLine(QStringLiteral("  文章网址合成：") + p.urlFile);
}

} // namespace

QList<QCommandLineOption> ProposeOptions()
{
    return {QCommandLineOption(kPropose,
                               QStringLiteral("Propose a collection rule from the list page at URL."),
                               QStringLiteral("URL")),
            QCommandLineOption(kSave, QStringLiteral("With --propose-rule: save the rule under NAME."),
                               QStringLiteral("NAME"))};
}

bool ProposeRequested(const QCommandLineParser& parser)
{
    // --save alone is a mistake to report, not an option to drop.
    return parser.isSet(kPropose) || parser.isSet(kSave);
}

int RunPropose(const QCommandLineParser& parser, AppSession& session)
{
    const QString url = parser.value(kPropose).trimmed();
    const QString name = parser.value(kSave).trimmed();
    // ProposeRequested also returns true for --save alone, so this check is where a missing
    // --propose-rule gets reported. It also rejects an empty URL and a --save whose NAME is blank
    // after trimming.
    if (!parser.isSet(kPropose) || url.isEmpty() || (parser.isSet(kSave) && name.isEmpty())) {
        PrintError(QStringLiteral("--propose-rule URL [--save NAME]; see --help"));
        return kUsage;
    }
    RunState run;
    EngineContext ctx{session.db(), session.settings(), run, SystemClock(), session.folder()};
    // A new rule's page settings: the character set detected, as every fetch does.
    TRDataCj fetchRule;
    fetchRule.testurl = url;

    QString error;
    const std::optional<SamplePage> list = FetchProposalPage(ctx, fetchRule, url, &error);
    if (!list) {
        PrintError(QStringLiteral("错误：") + (error.isEmpty() ? QStringLiteral("访问列表网址失败") : error));
        return kNoList;
    }
    // Links resolve against the list URL, as the list stage resolves them.
    std::vector<ListProposal> proposals = ProposeLists(list->page, url);
    if (proposals.empty()) {
        PrintError(QStringLiteral("错误：列表网页上没有找到文章列表：") + url);
        return kNoList;
    }
    const QString next = FindNextListPage(list->page, url);
    if (!next.isEmpty()) {
        // This fetch passes no error pointer. If it fails, verification is skipped and every
        // proposal keeps its unverified flag, but the command still succeeds.
        if (const std::optional<SamplePage> second = FetchProposalPage(ctx, fetchRule, next))
            VerifyOnSecondPage(proposals, second->page, next);
    }

    PrintLine(QStringLiteral("列表网址：") + url);
    if (!next.isEmpty())
        PrintLine(QStringLiteral("第二页：") + next);
    PrintLine(line88());
    for (size_t i = 0; i < proposals.size() && i < kShownProposals; ++i)
        printProposal(i, proposals[i]);
    PrintLine(line88());
    // The empty case returned above, so proposals holds at least one entry here, and front() is
    // the top-ranked proposal.
    const ListProposal& best = proposals.front();
    PrintLine(QStringLiteral("列表测试结果（方案1，%1 篇）：").arg(best.links.size()));
    for (qsizetype i = 0; i < best.links.size(); ++i)
        PrintLine(QStringLiteral("  %1  %2").arg(best.titles.value(i), best.links.at(i)));
    PrintLine(line88());

    std::vector<SamplePage> samples;
    // Links are tried in order until three pages have been fetched. Failed fetches are skipped, so
    // samples may hold fewer than three pages, or none, and ProposeItems is still called.
    for (qsizetype i = 0; i < best.links.size() && int(samples.size()) < kSamples; ++i) {
        if (const std::optional<SamplePage> page = FetchProposalPage(ctx, fetchRule, best.links.at(i)))
            samples.push_back({best.links.at(i), page->page});
    }
    const ArticleProposal article = ProposeItems(samples);
    PrintLine(QStringLiteral("数据项（%1 篇样本文章）：").arg(samples.size()));
    for (const ItemProposal& item : article.items) {
        PrintLine(
            QStringLiteral("  %1：%2%3")
                .arg(item.name, item.rule, item.automatic ? QStringLiteral("（自动提取）") : QString()));
        for (qsizetype i = 0; i < item.values.size(); ++i)
            PrintLine(QStringLiteral("    [%1] %2").arg(i + 1).arg(shortened(item.values.at(i))));
    }
    if (!article.pagination.isEmpty()) {
        PrintLine(QStringLiteral("  分页区域规则：") + article.pagination);
        PrintLine(QStringLiteral("  分页链接规则：") + article.paginationLinks);
    }
    PrintLine(line88());
    if (name.isEmpty())
        return kOk;

    // A list whose second page holds the same rules is visited page by page.
    ListProposal saved = best;
    QString listUrls = url;
    // The second page URL joins the list URLs, separated by CRLF, only when the first proposal was
    // verified there. Otherwise the rule keeps the single list URL.
    if (!next.isEmpty() && best.verifiedOnSecondPage)
        listUrls += QStringLiteral("\r\n") + next;
    const SavedProposal r =
        SaveProposedRule(session.db(), ProposedCollectionRule(name, listUrls, saved, article));
    // A non-positive id means the save failed, and r.error carries the reason.
    if (r.id <= 0) {
        PrintError(QStringLiteral("错误：") + r.error);
        return kDatabase;
    }
    PrintLine(QStringLiteral("状态：已保存采集规则“%1”（编号 %2）").arg(r.name).arg(r.id));
    return kOk;
}

} // namespace mossgrove

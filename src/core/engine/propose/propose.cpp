/*
 * Turns list-page source into list rule proposals and corrects them from clicked links.
 * ProposeLists parses the page into SourceTags, lets FindListCandidates name repeated link areas,
 * and has ChooseListRules write and run rules for each area; fromChoice turns each result into a
 * ListProposal. CorrectList starts from the same candidates and either picks another area that
 * already satisfies the clicks or edits the best area's entries before asking for rules again.
 * FindNextListPage and VerifyOnSecondPage work together: the first finds page 2, and the second
 * reruns each proposal's saved rules there.
 */
#include "engine/propose/propose.h"

#include "engine/propose/listcandidates.h"
#include "engine/propose/listrules.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace mossgrove {

using namespace propose;

namespace {

// The candidates a page is worth checking: the engine runs a few rule forms on each.
constexpr size_t kCandidatesTried = 8;

// Takes the choice by value so the run's links and titles can be moved out. A non-exact run keeps
// 30% of the area's score, so an exact area scoring 4 (stays 4) ranks above a non-exact one
// scoring 10 (becomes 3).
ListProposal fromChoice(const ListCandidate& c, RuleChoice choice)
{
    ListProposal p;
    p.list = choice.rules.list;
    p.listTitle = choice.rules.listTitle;
    p.urlFile = choice.rules.urlFile;
    p.links = std::move(choice.run.links);
    p.titles = std::move(choice.run.titles);
    p.exact = choice.exact;
    p.selector = c.selector;
    p.score = c.score * (choice.exact ? 1.0 : 0.3);
    p.description = QStringLiteral("列表区：%1，%2 篇").arg(c.selector).arg(p.links.size());
    if (!choice.exact)
        p.description += QStringLiteral("（规则所得与列表区的链接不完全一致）");
    return p;
}

// The text of the link at tag index i.
QString linkText(const SourceTags& s, int i)
{
    // With no closing tag, only the next five tags (capped at the page's end) are read, so an
    // unclosed link does not take in the rest of the page.
    const int close = s.closingTag(i);
    QString text;
    for (int k = i + 1; k < (close < 0 ? std::min(i + 6, s.size()) : close); ++k) {
        if (s.at(k).kind == SourceTag::Kind::Text)
            text += s.text(s.at(k));
    }
    return DecodeEntities(text).simplified();
}

// Clicked hrefs are composed the same way the rule runs compose links, so they compare equal to
// the entries of a run.
QStringList composeAll(const SourceTags& source, const QStringList& hrefs, const QString& pageUrl)
{
    QStringList out;
    for (const QString& h : hrefs)
        out << ComposeLink(h.trimmed(), pageUrl, UrlFileFor(source, h));
    return out;
}

bool satisfies(const QStringList& links, const QStringList& mustHave, const QStringList& mustNot)
{
    const QSet<QString> found(links.begin(), links.end());
    for (const QString& h : mustHave) {
        if (!found.contains(h))
            return false;
    }
    for (const QString& h : mustNot) {
        if (found.contains(h))
            return false;
    }
    // An empty run never satisfies, even when there are no clicks to check against.
    return !links.isEmpty();
}

} // namespace

std::vector<ListProposal> ProposeLists(const QString& page, const QString& pageUrl)
{
    const SourceTags source(page);
    const std::vector<ListCandidate> candidates = FindListCandidates(source);
    std::vector<ListProposal> out;
    // Only the first kCandidatesTried candidates are tried, because each one costs several engine
    // runs.
    for (size_t i = 0; i < candidates.size() && i < kCandidatesTried; ++i) {
        RuleChoice choice = ChooseListRules(source, candidates[i], pageUrl);
        if (choice.run.links.isEmpty())
            continue;
        out.push_back(fromChoice(candidates[i], std::move(choice)));
    }
    // A stable sort keeps the candidates' own order among proposals with equal scores.
    std::stable_sort(out.begin(), out.end(),
                     [](const ListProposal& a, const ListProposal& b) { return a.score > b.score; });
    // Two areas that give the same entries are one proposal.
    std::vector<ListProposal> unique;
    QSet<QString> seen;
    for (ListProposal& p : out) {
        // Proposals are keyed by their whole link list in order. The first proposal for a key,
        // which is the best scored, is the one kept.
        const QString key = p.links.join(u'\n');
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.push_back(std::move(p));
    }
    return unique;
}

ListProposal CorrectList(const QString& page, const QString& pageUrl, const QStringList& mustHaveHrefs,
                         const QStringList& mustNotHrefs)
{
    const SourceTags source(page);
    const QStringList mustHave = composeAll(source, mustHaveHrefs, pageUrl);
    const QStringList mustNot = composeAll(source, mustNotHrefs, pageUrl);
    std::vector<ListCandidate> candidates = FindListCandidates(source, 2);

    // Another list of the page may be the one meant: a missed entry clicked in it says so.
    const auto otherList = [&]() -> std::optional<ListProposal> {
        // This is a cheap check of the area's own links before its rules are written; only a
        // passing area pays for ChooseListRules. Up to twice as many candidates are searched here
        // as ProposeLists tries.
        for (size_t i = 0; i < candidates.size() && i < 2 * kCandidatesTried; ++i) {
            const QStringList links = CandidateLinks(candidates[i], pageUrl);
            if (!satisfies(links, mustHave, mustNot))
                continue;
            RuleChoice choice = ChooseListRules(source, candidates[i], pageUrl);
            if (satisfies(choice.run.links, mustHave, mustNot))
                return fromChoice(candidates[i], std::move(choice));
        }
        return std::nullopt;
    };
    // With missed entries clicked, a different area that already holds them is preferred to
    // editing the best one.
    if (!mustHave.isEmpty()) {
        if (std::optional<ListProposal> p = otherList())
            return *p;
    }

    ListProposal failed;
    if (candidates.empty()) {
        failed.description = QStringLiteral("页面上没有找到重复的链接列表");
        return failed;
    }
    // Otherwise the best list, widened by the entries clicked as missing (with the run of
    // siblings each belongs to) and narrowed by those clicked as wrong (with theirs, when
    // that run is not the list's own).
    ListCandidate edited = candidates.front();
    // A wanted link already in the list needs nothing more. Otherwise the first candidate holding
    // it supplies every entry of that link's group.
    for (const QString& want : mustHave) {
        if (CandidateLinks(edited, pageUrl).contains(want))
            continue;
        const ListCandidate* from = nullptr;
        int group = -1;
        for (const ListCandidate& c : candidates) {
            for (const auto& item : c.items) {
                if (ComposeLink(item.href, pageUrl, c.urlFile) == want) {
                    from = &c;
                    group = item.group;
                    break;
                }
            }
            if (from)
                break;
        }
        if (from) {
            for (const auto& item : from->items) {
                if (item.group != group)
                    continue;
                auto added = item;
                // Added entries are numbered from 1000 up, so they stay apart from the candidates'
                // own group numbers.
                added.group = 1000 + int(edited.items.size());
                edited.items.push_back(added);
            }
            continue;
        }
        // A link outside every list: taken as an entry of its own.
        bool found = false;
        for (int t : source.startTags(u"a")) {
            const QString href = source.attr(source.at(t), u"href");
            if (ComposeLink(href, pageUrl, UrlFileFor(source, href)) != want)
                continue;
            ListCandidate::Item item;
            // The anchor doubles as the entry element unless a nearer element of the model entry's
            // kind is found below.
            item.anchor = item.element = t;
            item.href = href;
            item.title = linkText(source, t);
            item.group = 2000;
            // Inside the list's own area it shares the area, and its entry is the
            // nearest element of the kind the other entries are.
            const auto& model = edited.items.front();
            if (model.container >= 0 && model.container < t && t < source.closingTag(model.container)) {
                item.container = model.container;
                const QString kind = source.at(model.element).name;
                // The search stops at the area's opening tag. When the model entry is the link
                // itself, the loop does not run.
                for (int k = t - 1; k > model.container && kind != u"a"; --k) {
                    if (source.at(k).kind == SourceTag::Kind::Start && source.at(k).name == kind) {
                        item.element = k;
                        break;
                    }
                }
            }
            edited.items.push_back(item);
            found = true;
            break;
        }
        if (!found) {
            failed.description = QStringLiteral("页面上没有找到所点的链接：") + want;
            return failed;
        }
    }
    QHash<int, int> groupSizes;
    for (const auto& item : edited.items)
        ++groupSizes[item.group];
    // The main group is the one with the most entries. It starts as the first entry's group, and
    // only a strictly larger group replaces it.
    int mainGroup = edited.items.empty() ? 0 : edited.items.front().group;
    for (auto it = groupSizes.begin(); it != groupSizes.end(); ++it) {
        if (it.value() > groupSizes.value(mainGroup))
            mainGroup = it.key();
    }
    for (const QString& wrong : mustNot) {
        int group = -1;
        // When several entries compose to the wrong link, the group of the last one decides.
        for (const auto& item : edited.items) {
            if (ComposeLink(item.href, pageUrl, edited.urlFile) == wrong)
                group = item.group;
        }
        // The wrong link always goes. Its sibling run goes with it only when that run is not the
        // main group, so one bad entry never empties the list.
        std::erase_if(edited.items, [&](const ListCandidate::Item& item) {
            return ComposeLink(item.href, pageUrl, edited.urlFile) == wrong ||
                   (group != mainGroup && item.group == group);
        });
    }
    // Entries are sorted into page order by anchor, and duplicate anchors, such as a clicked link
    // that was already in an added run, are collapsed.
    std::sort(edited.items.begin(), edited.items.end(),
              [](const auto& a, const auto& b) { return a.anchor < b.anchor; });
    edited.items.erase(std::unique(edited.items.begin(), edited.items.end(),
                                   [](const auto& a, const auto& b) { return a.anchor == b.anchor; }),
                       edited.items.end());
    if (edited.items.empty()) {
        failed.description = QStringLiteral("去掉所点的链接后列表为空");
        return failed;
    }
    // The edited entries are checked again through the engine's own run, since the written rules
    // may take more or fewer links than were edited in.
    RuleChoice choice = ChooseListRules(source, edited, pageUrl);
    if (!satisfies(choice.run.links, mustHave, mustNot)) {
        // Only wrong entries clicked, and the list cannot lose them: perhaps another list.
        if (mustHave.isEmpty()) {
            if (std::optional<ListProposal> p = otherList())
                return *p;
        }
        // The closest rules are still returned, so they can be shown, but links stay empty to mark
        // the failure.
        failed.list = choice.rules.list;
        failed.listTitle = choice.rules.listTitle;
        failed.description = QStringLiteral(
            "无法写出同时满足所点链接的列表规则：所点的链接与其他列表项的网页代码没有共同特征");
        return failed;
    }
    return fromChoice(edited, std::move(choice));
}

QString FindNextListPage(const QString& page, const QString& pageUrl)
{
    const SourceTags source(page);
    static const QStringList nextWords = {
        QStringLiteral("下一页"), QStringLiteral("下页"), QStringLiteral("后一页"), QStringLiteral("下一頁"),
        QStringLiteral("next"),   QStringLiteral("›"),    QStringLiteral("»"),      QStringLiteral(">")};
    QString second;
    for (int t : source.startTags(u"a")) {
        const QString href = source.attr(source.at(t), u"href");
        // Links that lead nowhere fetchable (empty, fragment-only or javascript:) are skipped.
        if (href.trimmed().isEmpty() || href.startsWith(u'#') ||
            href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
            continue;
        const QString text = linkText(source, t);
        // An address to fetch, resolved as a browser follows the link.
        const QString link = QUrl(pageUrl).resolved(QUrl(DecodeEntities(href.trimmed()))).toString();
        // A link back to the page itself (such as the current page number) is skipped.
        if (link == pageUrl)
            continue;
        // "下一页 »", "Next ›": the word without its arrows.
        QString word = text;
        word.remove(QRegularExpression(QStringLiteral("[\\s»›>]+$")));
        // The full text or the word without trailing arrows may match, case-insensitively. For
        // "Next ›" the word becomes "Next" and matches "next"; a bare ">" matches through the full
        // text, since its word is empty.
        for (const QString& w : nextWords) {
            if (text.compare(w, Qt::CaseInsensitive) == 0 ||
                (!word.isEmpty() && word.compare(w, Qt::CaseInsensitive) == 0))
                return link;
        }
        // A link whose text is "2" is kept only as a fallback, used when no next-word link appears
        // anywhere on the page.
        if (second.isEmpty() && text == u"2")
            second = link;
    }
    return second;
}

void VerifyOnSecondPage(std::vector<ListProposal>& proposals, const QString& page2, const QString& page2Url)
{
    const SourceTags source(page2);
    const std::vector<ListCandidate> candidates = FindListCandidates(source);
    for (ListProposal& p : proposals) {
        const ListRun run = RunListRules(page2, page2Url, {p.list, p.listTitle, p.urlFile});
        // The flag is reset on every call, so a proposal that fails on this page does not keep an
        // earlier result.
        p.verifiedOnSecondPage = false;
        if (run.links.isEmpty())
            continue;
        for (const ListCandidate& c : candidates) {
            // The comparison is of order as well as content: the run must equal some area's
            // entries exactly, as composed for page 2.
            if (CandidateLinks(c, page2Url) == run.links) {
                p.verifiedOnSecondPage = true;
                break;
            }
        }
    }
}

} // namespace mossgrove

#pragma once

#include "base/records.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace mossgrove {

struct EngineContext;

// Rules proposed for a site from its pages: the list area and the entries of a list
// page, the data items of its articles, and corrections of both from what a person
// points at. Every proposal is written in the tag language, so that it can be read,
// tested step by step and edited like a hand-written rule, and every list proposal is
// checked by running the engine's own list analysis on the page.

struct ListProposal
{
    QString list;      // RLlist (the list area) in the tag language
    QString listTitle; // RLlisttitle (link + title within the area)
    QString urlFile;   // Urlfile when needed, else empty
    QStringList
        links; // absolute article URLs the engine's own list analysis finds with these rules on the page
    QStringList titles;  // their titles, same order
    double score = 0;    // higher is better; proposals are returned best first
    QString description; // one line in Chinese for the person, e.g. "列表区：ul.news-list，20 篇"
    bool verifiedOnSecondPage =
        false;          // also held on page 2 (found by pagination detection) when there is one
    bool exact = false; // the engine finds exactly the entries of the list area, none missing or extra
    QString selector;   // the list area as a person names it (ul.news-list)
};

// page: the page text as the engine decoded it; pageUrl: its address (for relative links).
std::vector<ListProposal> ProposeLists(const QString& page, const QString& pageUrl);

// Point-and-click correction: re-derive from the clicked links. mustHave: hrefs (as
// written in the page or absolute) of items that were missed; mustNot: hrefs of items
// that should not be there. Returns the best proposal satisfying them (links empty +
// description saying why when none can).
ListProposal CorrectList(const QString& page, const QString& pageUrl, const QStringList& mustHave,
                         const QStringList& mustNot);

// The address of the list's next page (下一页, », a page number 2...), absolute; empty
// when the page shows no pagination.
QString FindNextListPage(const QString& page, const QString& pageUrl);

// Checks each proposal on another page of the same list: it holds when the engine finds,
// with the same rules, exactly the entries the same list area has there.
void VerifyOnSecondPage(std::vector<ListProposal>& proposals, const QString& page2, const QString& page2Url);

struct ItemProposal
{
    QString name;           // "标题", "正文", "时间", "作者"
    QString rule;           // tag-language rule for the item
    bool automatic = false; // <%auto%> fallback
    QStringList values;     // what the rule gives on each sample, same order as samples
};
struct SamplePage
{
    QString url;
    QString page;
};
// Fetches a page for the proposals as the article stage fetches a collection page: the
// rule's cookies, user agent, access delay and character set (a new rule's defaults
// detect the character set as every fetch does). Nothing, with *error set, on failure.
std::optional<SamplePage> FetchProposalPage(EngineContext& ctx, const TRDataCj& rule, const QString& url,
                                            QString* error = nullptr);

struct ArticleProposal
{
    std::vector<ItemProposal> items;
    QString pagination;      // pagination rule, empty when samples are not paginated
    QString paginationLinks; // the link rule inside the pagination area (RLpageurl)
};
ArticleProposal ProposeItems(const std::vector<SamplePage>& samples);

// Correction of one item: the person clicked an element whose visible text is
// clickedText on samples[sampleIndex]; re-derive that item so it gives that element's
// content.
ItemProposal CorrectItem(const std::vector<SamplePage>& samples, const QString& itemName, int sampleIndex,
                         const QString& clickedText);

// The proposed collection rule as a record: the new-rule defaults of the collection
// editor, the list rules, one article page 文章页 with the proposed items (the body
// downloads its pictures and follows the pagination) and, when proposed, the pagination.
TRDataCj ProposedCollectionRule(const QString& name, const QString& listUrl, const ListProposal& list,
                                const ArticleProposal& article);

struct SavedProposal
{
    int id = 0;    // the new rule's id; 0 when nothing was saved
    QString name;  // the name it was saved under (a taken name gets (1), (2)...)
    QString error; // why nothing was saved
};
// Saves the rule as a new collection rule in groupId (0: the first collection rule group):
// the proposal's columns, and the login address, cookies and character set the pages
// were fetched with when the caller set them on the record.
SavedProposal SaveProposedRule(const QSqlDatabase& db, const TRDataCj& rule, int groupId = 0);

} // namespace mossgrove

#pragma once

#include "base/records.h"

#include <QStringList>
#include <functional>

namespace mossgrove {

// What the list analysis of one list page found, one entry per article.
struct ListItems
{
    QStringList links;
    QStringList titles;
    QStringList thumbnails;
    QStringList itemData;
};

// The collection engine's steps as the stage drivers call them.
class CollectionSteps
{
public:
    virtual ~CollectionSteps() = default;
    // Puts the list URL to visit into file.listlink; false (or an empty URL) ends the stage.
    virtual bool BuildListUrls(TRDataFile& file) = 0;
    // The list page text; empty is a failed access.
    virtual QString FetchListPage(TRDataFile& file) = 0;
    // The list area of the page; empty ends the stage.
    virtual QString ExtractListArea(TRDataFile& file, const QString& page) = 0;
    virtual bool ExtractListItems(TRDataFile& file, const QString& area, ListItems& items) = 0;
    // The area and then its entries, as one step: false when there is no area, stopped
    // (asked between the two) says to stop, or no entries could be read. A step object
    // that keeps the area in another form overrides this, so the area need not become
    // text in between.
    virtual bool AnalyseListPage(TRDataFile& file, const QString& page, ListItems& items,
                                 const std::function<bool()>& stopped)
    {
        const QString area = ExtractListArea(file, page);
        return !area.isEmpty() && !stopped() && ExtractListItems(file, area, items);
    }
    // False when entries could not be stored (a database error) or the store was stopped.
    virtual bool StoreListItems(TRDataFile& file, const TRDataPlan& plan, const ListItems& items) = 0;
    // Saves the list rotation a stage that stored nothing still owes (see BuildListUrls).
    virtual bool SaveListRotation(TRDataFile&) { return true; }

    virtual bool CollectArticlePages(TRDataFile& file) = 0;
    // 0 ok, 1 failed, 2 failed a keyword or sensitive-word test.
    virtual int ResolveTitleItem(TRDataFile& file) = 0;
    // 0 ok, 1 failed, 2 failed a keyword or sensitive-word test.
    virtual int AnalyseDataItems(TRDataFile& file) = 0;
};

// The processing and publishing steps.
class PublishingSteps
{
public:
    virtual ~PublishingSteps() = default;
    // The plan of the article being worked on, as its stage loaded it, until the stage
    // ends (nullptr); without it the steps read the plan themselves.
    virtual void UsePlan(const TRDataPlan* plan) { (void)plan; }
    // True when the article may be published; otherwise file.errflag tells why.
    virtual bool CheckDuplicate(TRDataFile& file) = 0;
    virtual bool DownloadAttachments(TRDataFile& file) = 0;
    virtual void ResolvePostParameters(TRDataFile& file) = 0;
    virtual bool UploadAttachments(TRDataFile& file) = 0;
    virtual bool PublishArticle(TRDataFile& file) = 0;
    virtual bool PublishWithReplies(TRDataFile& file) = 0;
};

} // namespace mossgrove

#pragma once

#include "engine/collect/liststage.h"
#include "engine/enginecontext.h"
#include "engine/publish/synworker.h"
#include "engine/stagesteps.h"

#include <QRandomGenerator>

namespace mossgrove {

// The collection engine as the run controller calls it: the list stage and the article
// stage up to the data items. Owns the synonym worker thread for as long as it lives.
class EngineCollectionSteps : public CollectionSteps
{
public:
    explicit EngineCollectionSteps(EngineContext& ctx);
    ~EngineCollectionSteps() override;

    bool BuildListUrls(TRDataFile& file) override;
    QString FetchListPage(TRDataFile& file) override;
    QString ExtractListArea(TRDataFile& file, const QString& page) override;
    bool ExtractListItems(TRDataFile& file, const QString& area, ListItems& items) override;
    bool AnalyseListPage(TRDataFile& file, const QString& page, ListItems& items,
                         const std::function<bool()>& stopped) override;
    bool StoreListItems(TRDataFile& file, const TRDataPlan& plan, const ListItems& items) override;
    bool SaveListRotation(TRDataFile& file) override;
    bool CollectArticlePages(TRDataFile& file) override;
    int ResolveTitleItem(TRDataFile& file) override;
    int AnalyseDataItems(TRDataFile& file) override;

    Tsynthread& synonymWorker() { return m_worker; }

private:
    EngineContext& m_ctx;
    Tsynthread m_worker;
    QRandomGenerator m_rng;
    ListArea m_area; // from the last ExtractListArea until ExtractListItems takes it
};

} // namespace mossgrove

#include "engine/collect/enginecollectionsteps.h"

#include "engine/collect/articlepages.h"
#include "engine/collect/dataitems.h"
#include "engine/collect/liststage.h"
#include "engine/collect/liststore.h"
#include "rules/codepage.h"

#include <QDateTime>
#include <utility>

namespace mossgrove {

EngineCollectionSteps::EngineCollectionSteps(EngineContext& ctx)
    : m_ctx(ctx), m_rng(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()))
{
}

EngineCollectionSteps::~EngineCollectionSteps() = default;

bool EngineCollectionSteps::BuildListUrls(TRDataFile& file)
{
    return mossgrove::BuildListUrls(m_ctx, file);
}

QString EngineCollectionSteps::FetchListPage(TRDataFile& file)
{
    return mossgrove::FetchListPage(m_ctx, file);
}

QString EngineCollectionSteps::ExtractListArea(TRDataFile& file, const QString& page)
{
    m_area = CutListArea(file, page);
    return m_area.text;
}

bool EngineCollectionSteps::ExtractListItems(TRDataFile& file, const QString& area, ListItems& items)
{
    // Each shuffle of a list draws afresh.
    m_rng.seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    // The stage hands back the area cut out just before: the very same text (one shared
    // buffer, which cannot change while this holds it too), so its narrow form is known.
    const ListArea held = std::exchange(m_area, ListArea());
    const bool same =
        !area.isEmpty() && area.size() == held.text.size() && area.constData() == held.text.constData();
    return ExtractNarrowListItems(file, same ? held.narrow : ToNarrow(area), items, m_rng);
}

bool EngineCollectionSteps::AnalyseListPage(TRDataFile& file, const QString& page, ListItems& items,
                                            const std::function<bool()>& stopped)
{
    // The area stays narrow from the cut to the list rule: nothing needs it as text.
    const QByteArray area = CutNarrowListArea(file, page);
    if (area.isEmpty() || stopped())
        return false;
    m_rng.seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    return ExtractNarrowListItems(file, area, items, m_rng);
}

bool EngineCollectionSteps::SaveListRotation(TRDataFile& file)
{
    return mossgrove::SaveListRotation(m_ctx, file);
}

bool EngineCollectionSteps::StoreListItems(TRDataFile& file, const TRDataPlan& plan, const ListItems& items)
{
    return mossgrove::StoreListItems(m_ctx, file, plan, items);
}

bool EngineCollectionSteps::CollectArticlePages(TRDataFile& file)
{
    return mossgrove::CollectArticlePages(m_ctx, file);
}

int EngineCollectionSteps::ResolveTitleItem(TRDataFile& file)
{
    return mossgrove::ResolveTitleItem(m_ctx, m_worker, file);
}

int EngineCollectionSteps::AnalyseDataItems(TRDataFile& file)
{
    return mossgrove::AnalyseDataItems(m_ctx, m_worker, file);
}

} // namespace mossgrove

/*
 * Builds a RunController on a test database together with a fixture site served over loopback,
 * with publishing replaced by a recorder. The controller needs its collection steps when it is
 * constructed, yet the engine's steps need the controller's run state. The harness therefore
 * passes a forwarding object first and points it at the real EngineCollectionSteps once both
 * exist. addPlan registers a fixture plan and checks it in the view; articleId and itemValue read
 * back what a run stored and analysed.
 */
#pragma once

// A run controller wired to the real collection engine and the fixture site, with the
// publishing steps replaced by a recorder that keeps each article as the data item
// stage left it.

#include "../run/fakes.h"
#include "engine/collect/enginecollectionsteps.h"
#include "run/runcontroller.h"
#include "storage/database.h"
#include "support/fixturesite.h"
#include "support/loopbackserver.h"
#include "support/testdb.h"

#include <QDir>
#include <QSqlQuery>
#include <map>
#include <memory>

namespace mossgrove::test {

// The controller needs its steps before the engine can see the controller's run state.
class ForwardingCollection : public CollectionSteps
{
public:
    // Must be set before any step is called, because every override dereferences it without a
    // check; the harness constructor sets it last.
    CollectionSteps* target = nullptr;
    bool BuildListUrls(TRDataFile& f) override { return target->BuildListUrls(f); }
    QString FetchListPage(TRDataFile& f) override { return target->FetchListPage(f); }
    QString ExtractListArea(TRDataFile& f, const QString& p) override
    {
        return target->ExtractListArea(f, p);
    }
    bool ExtractListItems(TRDataFile& f, const QString& a, ListItems& i) override
    {
        return target->ExtractListItems(f, a, i);
    }
    bool AnalyseListPage(TRDataFile& f, const QString& p, ListItems& i,
                         const std::function<bool()>& stopped) override
    {
        return target->AnalyseListPage(f, p, i, stopped);
    }
    bool SaveListRotation(TRDataFile& f) override { return target->SaveListRotation(f); }
    bool StoreListItems(TRDataFile& f, const TRDataPlan& p, const ListItems& i) override
    {
        return target->StoreListItems(f, p, i);
    }
    bool CollectArticlePages(TRDataFile& f) override { return target->CollectArticlePages(f); }
    int ResolveTitleItem(TRDataFile& f) override { return target->ResolveTitleItem(f); }
    int AnalyseDataItems(TRDataFile& f) override { return target->AnalyseDataItems(f); }
};

class RecordingPublishing : public RefusingPublishing
{
public:
    // Keyed by article id, so a second download for the same article overwrites the copy recorded
    // first.
    std::map<int, TRDataFile> analysed;
    // The attachment step runs after item analysis, so the copy kept here holds the finished item
    // values; returning true lets the run carry on to publishing.
    bool DownloadAttachments(TRDataFile& f) override
    {
        analysed[f.id] = f;
        return true;
    }
    // Publishing reports success without doing anything, so a run never fails at this step.
    bool PublishArticle(TRDataFile&) override { return true; }
};

struct EngineHarness
{
    EngineHarness()
    {
        // Both spellings are unset so that requests to the loopback fixture server cannot be
        // routed through a proxy from the environment.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        PrepareLocalSettings(folder.db(), settings, folder.path());
        LoadBaseSettings(folder.db(), settings);
        controller = std::make_unique<RunController>(folder.db(), settings, state, view, view, clock, forward,
                                                     publishing);
        // Built from controller->state(), so it can only be made after the controller exists.
        ctx = std::make_unique<EngineContext>(
            EngineContext{folder.db(), settings, controller->state(), clock, folder.path()});
        steps = std::make_unique<EngineCollectionSteps>(*ctx);
        // Only from here on can the controller's collection calls reach the engine.
        forward.target = steps.get();
    }

    QString addPlan(FixtureSite::Pagination mode = FixtureSite::Pagination::Collect,
                    const QString& name = QStringLiteral("苔园"))
    {
        // ids holds only the latest plan; calling addPlan again overwrites it.
        ids = site.CreatePlan(folder, mode, name);
        const QString id = QString::number(ids.plan);
        view.plans << id;
        view.checked[id] = true;
        return id;
    }

    // Article ids of the plan by link path (e.g. "/art/3.htm").
    int articleId(const QByteArray& path, int planId) const
    {
        QSqlQuery q(folder.db());
        q.prepare(QStringLiteral("SELECT id FROM list WHERE link=:l AND planid=:p"));
        q.bindValue(QStringLiteral(":l"), QString::fromUtf8(site.url(path)));
        q.bindValue(QStringLiteral(":p"), planId);
        // Gives 0 when no row matches or the query fails.
        return q.exec() && q.next() ? q.value(0).toInt() : 0;
    }

    // The two marker strings tell apart an article that never reached the download step from an
    // item name the article does not have.
    QString itemValue(int articleId, const QString& name) const
    {
        const auto it = publishing.analysed.find(articleId);
        if (it == publishing.analysed.end())
            return QStringLiteral("<not analysed>");
        for (const TRParaItem& item : it->second.items) {
            if (item.name == name)
                return item.value;
        }
        return QStringLiteral("<no item>");
    }

    RecordingLog log;
    TestFolder folder;
    LoopbackServer server;
    // Takes the server, so the server must be declared, and therefore constructed, before the
    // site.
    FixtureSite site{server};
    ProgramSettings settings;
    RecordingView view;
    FakeClock clock;
    ForwardingCollection forward;
    RecordingPublishing publishing;
    // Declared before the unique_ptr members, so it is destroyed after the controller and the
    // steps that refer to it.
    RunState state;
    std::unique_ptr<RunController> controller;
    std::unique_ptr<EngineContext> ctx;
    std::unique_ptr<EngineCollectionSteps> steps;
    FixtureSite::PlanIds ids;
};

} // namespace mossgrove::test

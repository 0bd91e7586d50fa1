#pragma once

#include "base/clock.h"
#include "base/records.h"
#include "base/runstate.h"
#include "engine/stagesteps.h"
#include "run/runview.h"
#include "run/stages.h"
#include "storage/settings.h"

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <functional>
#include <memory>

namespace mossgrove {

class IniFile;
class SharedWork;

// The plan execution loop: the one-second tick, the buttons, plan rotation, day quotas
// and time windows; the two stage drivers it starts are in run/stages.h. It knows no
// widget: it asks a PlanChoice which plans to run, shows what happens on a RunDisplay,
// takes time from a Clock and reaches the engine through the step interfaces. The run
// state, the steps and the views are made before it and outlive it (BuildRun in
// run/runsetup.h puts a run together).
class RunController : public QObject
{
    Q_OBJECT
public:
    RunController(QSqlDatabase db, ProgramSettings& settings, RunState& state, PlanChoice& plans,
                  RunDisplay& display, Clock& clock, CollectionSteps& collection, PublishingSteps& publishing,
                  RunHooks hooks = {}, QObject* parent = nullptr);
    ~RunController() override;

    RunState& state() { return m_state; }
    const RunState& state() const { return m_state; }

    // The one-second timer; tests call Tick() themselves instead.
    void startTimer();
    void stopTimer();

    // Buttons and menu commands.
    void StartAuto();                       // "开始"
    void Stop();                            // "停止"
    bool ManualListStage();                 // "采集目录"; false when the stage did not complete
    bool ManualArticleStage();              // "处理文章"
    bool ProcessArticle(const QString& id); // double-click on an article
    void ToggleAutoFromTray(bool marked);   // "自动运行"
    void OnPlanSelected(const QString& planId);
    // A plan was ticked or unticked by the user; a plan that fails its checks is unticked.
    void OnPlanChecked(const QString& planId, bool checked);
    void RestoreCheckedPlans(bool automatic);

    // Stops the run and calls done once no stage is running any more: at once when idle,
    // otherwise after the running stage has unwound.
    void Shutdown(std::function<void()> done);

    // Plan operations.
    void SelectNextPlan();
    bool CheckDayQuota(const QString& planId, bool checkOnly);
    bool CheckPlanSet(const QString& planId);
    void CheckPlanTimes();
    // The stage drivers (run/stages.h): true when the list stage ran to its end and
    // stored what it found, when the article stage dealt with its article.
    bool RunListStage();
    bool RunArticleStage(const QString& articleId);

    // One tick of the one-second timer.
    void Tick();

    // The ini file for day quotas; opened afresh at each use so edits by other windows count.
    void setIniPath(const QString& path) { m_iniPath = path; }

    // How this process shares the store's work with others (claims, list stage locks,
    // shared counters); made at first use with the lease of the ini file's [database].
    SharedWork& sharedWork();

    // After a statement failed: when the connection to a server store has gone, connects
    // again with growing pauses for up to [database] reconnect= seconds (60), saying so in
    // the work log. True when it was gone and is back, so the caller may try once more;
    // false when it was never lost, or when it could not be restored: then the store is
    // lost for good (storeLost()), automatic operation ends and the run stops.
    bool reconnectIfLost();
    bool storeLost() const { return m_storeLost; }
    // How many times the connection was restored, so a front end can tell a stage that
    // ended because the store was away from one that failed by itself.
    int reconnections() const { return m_reconnections; }

private:
    void reloadSettings();
    void updateButtons();
    void logWaiting();
    void logInterrupted();
    void setNoPlan();
    void refreshWorkList();
    bool runArticleByHand(const QString& id);
    void runTurnOver();
    void runNextArticle();
    QString timeText() const;
    int articleInterval();

    QSqlDatabase m_db;
    ProgramSettings& m_settings;
    RunState& m_state;
    PlanChoice& m_plans;
    RunDisplay& m_display;
    Clock& m_clock;
    CollectionSteps& m_collection;
    PublishingSteps& m_publishing;
    RunHooks m_hooks;
    StageDrivers m_stages;
    QTimer m_timer;
    QString m_iniPath;
    ButtonStates m_buttons;
    bool m_buttonsKnown = false;
    bool m_inTick = false;
    int m_stageDepth = 0;
    std::function<void()> m_afterStage;
    std::unique_ptr<SharedWork> m_sharedWork;
    int m_reconnectSeconds = 60;
    bool m_storeLost = false;
    bool m_reconnecting = false;
    int m_reconnections = 0;
    int m_stopRequests = 0; // Stop and Shutdown calls, which also end a wait for the store
};

} // namespace mossgrove

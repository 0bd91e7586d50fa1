/*
 * Drives automatic and manual collection runs on the main thread. A one-second timer Tick shows
 * the watchdog and checks timed plans every tenth tick. Once automatic mode has been idle long
 * enough, it marks the run busy and queues either a turn-over or the next article stage. A
 * turn-over picks the next ticked plan and runs its list stage. Manual entry points refuse to
 * start while busy or while a stage is on the stack. Each stage wraps its work in a StageScope, so
 * Shutdown can defer its callback until the last stage unwinds. Day quotas are counted in the
 * shared server store when there is one, otherwise in the ini file's planday section.
 */
#include "run/runcontroller.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "base/product.h"
#include "net/httpclient.h"
#include "storage/article.h"
#include "storage/database.h"
#include "storage/inifile.h"
#include "storage/loaders.h"
#include "storage/planrows.h"
#include "storage/sharedwork.h"

namespace mossgrove {

namespace {

// Evaluated once at static initialisation; setNoPlan shows these as the window titles.
const QString kProduct = ProductName();
const QString kCaption = ProductCaption();
const QString kBusyMessage = QStringLiteral("正在执行采集，请停止后使用本项！");

// Empty pieces are skipped, so ",3,5," gives 3 and 5 only.
QStringList idList(const QString& commaList)
{
    return commaList.split(u',', Qt::SkipEmptyParts);
}

QTime parseTime(const QString& text)
{
    const QString t = text.trimmed();
    // Formats are tried in order and the first valid parse wins; e.g. " 7:05 " trims to 7:05 and
    // matches H:mm. Unparsable text gives an invalid QTime, which CheckPlanTimes skips.
    for (const char* format : {"H:mm:ss", "H:mm", "HH:mm:ss", "HH:mm", "h:mm:ss AP", "h:mm AP"}) {
        const QTime time = QTime::fromString(t, QLatin1String(format));
        if (time.isValid())
            return time;
    }
    return {};
}

} // namespace

// Marks a stage driver on the stack, so a shutdown waits until the last one has unwound.
class StageScope
{
public:
    explicit StageScope(int& depth, std::function<void()>& after) : m_depth(depth), m_after(after)
    {
        ++m_depth;
    }
    ~StageScope()
    {
        // Only the outermost scope runs the deferred callback. It is moved out and the member
        // cleared before the call, so a callback that starts another stage or calls Shutdown again
        // finds an empty slot.
        if (--m_depth == 0 && m_after) {
            auto done = std::move(m_after);
            m_after = nullptr;
            done();
        }
    }

private:
    int& m_depth;
    std::function<void()>& m_after;
};

RunController::RunController(QSqlDatabase db, ProgramSettings& settings, RunState& state, PlanChoice& plans,
                             RunDisplay& display, Clock& clock, CollectionSteps& collection,
                             PublishingSteps& publishing, RunHooks hooks, QObject* parent)
    : QObject(parent), m_db(std::move(db)), m_settings(settings), m_state(state), m_plans(plans),
      m_display(display), m_clock(clock), m_collection(collection), m_publishing(publishing),
      m_hooks(std::move(hooks)),
      m_stages(*this, m_db, settings, state, display, clock, collection, publishing, m_hooks),
      m_iniPath(settings.iniPath)
{
    // Without a hook, Stop and Shutdown fall back to AbortAllRequests.
    if (!m_hooks.abortAllRequests)
        m_hooks.abortAllRequests = AbortAllRequests;
    m_state.restartStartTick = m_clock.ticks();
    QuietLostConnectionWarnings();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &RunController::Tick);
}

RunController::~RunController() = default;

bool RunController::RunListStage()
{
    return m_stages.RunListStage();
}

bool RunController::RunArticleStage(const QString& articleId)
{
    return m_stages.RunArticleStage(articleId);
}

void RunController::startTimer()
{
    m_timer.start();
}

void RunController::stopTimer()
{
    m_timer.stop();
}

QString RunController::timeText() const
{
    return m_clock.now().toString(QStringLiteral("HH:mm:ss"));
}

// Seconds between article stages: the interval of the plan a stage last loaded, or,
// before any stage has loaded one, that of the plan the next stage will run (none: the
// next stage only ends the turn, so it need not wait).
int RunController::articleInterval()
{
    if (m_state.planIntervalKnown)
        return m_state.planInterval;
    if (m_state.currentPlanId.isEmpty())
        return 0;
    TRDataPlan plan;
    LoadPlan(m_db, plan, m_state.currentPlanId);
    // A plan that fails to load falls back to the last known planInterval.
    return plan.loaded ? plan.plandelay : m_state.planInterval;
}

SharedWork& RunController::sharedWork()
{
    // Built lazily on first use, reading lease and reconnect from the [database] section. A lease
    // of zero or less falls back to the default, and reconnect is kept at one second or more.
    if (!m_sharedWork) {
        int lease = SharedWork::kDefaultLeaseSeconds;
        if (!m_iniPath.isEmpty())
            lease =
                IniFile(m_iniPath).readInteger(QStringLiteral("database"), QStringLiteral("lease"), lease);
        m_sharedWork =
            std::make_unique<SharedWork>(m_db, lease > 0 ? lease : SharedWork::kDefaultLeaseSeconds);
        if (!m_iniPath.isEmpty())
            m_reconnectSeconds = std::max(1, IniFile(m_iniPath).readInteger(QStringLiteral("database"),
                                                                            QStringLiteral("reconnect"), 60));
    }
    return *m_sharedWork;
}

void RunController::reloadSettings()
{
    LoadBaseSettings(m_db, m_settings);
}

void RunController::logWaiting()
{
    LogLine(Pane::Info, QStringLiteral("\r\n状态：等待下一个操作……"));
}

void RunController::logInterrupted()
{
    LogLine(Pane::Info, QStringLiteral("\r\n") + timeText() + QStringLiteral("\r\n提示：操作中断"),
            LogColour::Red);
}

void RunController::refreshWorkList()
{
    m_display.refreshWorkList(m_state.currentPlanId);
}

void RunController::updateButtons()
{
    ButtonStates b;
    if (m_state.autoMode) {
        // In automatic mode only the fourth button is enabled; otherwise the fourth follows busy.
        b = {false, false, false, true};
    } else {
        b = {true, true, true, m_state.busy};
    }
    // States go to the display only when they change, so the per-second tick does not repeat the
    // same update.
    if (!m_buttonsKnown || !(b == m_buttons)) {
        m_buttons = b;
        m_buttonsKnown = true;
        m_display.setButtons(b);
    }
}

void RunController::Tick()
{
    m_display.showWatchdog(m_state.watchdogCounter);
    RequestWatchdogTick(m_state, m_settings.networkTimeout);
    ++m_state.tenSecondCounter;
    // While the modal guard is set, the tick still feeds the watchdog and the ten-second count but
    // starts nothing.
    if (m_state.modalGuard)
        return;
    // At the 1000 ms interval this runs about every ten seconds. While the plan timer is paused
    // the count is not reset, so the check runs on the first tick after the pause ends.
    if (m_state.tenSecondCounter >= 10 && !m_plans.timerPaused()) {
        m_state.tenSecondCounter = 0;
        CheckPlanTimes();
    }
    if (!m_state.requestWait) {
        // The idle count only grows in automatic mode with nothing running, and it restarts at
        // zero whenever a stage is busy or on the stack.
        if (m_state.busy || !m_state.autoMode || m_stageDepth > 0) {
            m_state.idleCounter = 0;
        } else {
            ++m_state.idleCounter;
            // Stages never run inside the timer slot: the slot is not re-entered while
            // it runs, so the watchdog would freeze for the whole stage. Mark the run
            // busy now and start the stage from the event loop.
            if (m_state.planTurnOver && m_state.idleCounter > m_settings.base.delaytime) {
                m_state.idleCounter = 0;
                m_state.BeginRun();
                QMetaObject::invokeMethod(this, &RunController::runTurnOver, Qt::QueuedConnection);
            } else if (!m_state.planTurnOver && m_state.idleCounter > articleInterval()) {
                m_state.idleCounter = 0;
                m_state.BeginRun();
                QMetaObject::invokeMethod(this, &RunController::runNextArticle, Qt::QueuedConnection);
            }
        }
    }
    updateButtons();
}

void RunController::runTurnOver()
{
    StageScope scope(m_stageDepth, m_afterStage);
    // The plan just finished is unticked when its day quota is used up. This is a check only and
    // takes no count.
    const QString current = m_state.currentPlanId;
    if (!current.isEmpty() && !CheckDayQuota(current, true))
        m_plans.setPlanChecked(current, false);
    SelectNextPlan();
    if (!m_state.currentPlanId.isEmpty()) {
        m_state.planTurnOver = false;
        m_state.turnPublishCount = 0;
        // A run that starts takes one from the quota. A plan whose quota is gone is unticked and
        // another plan is selected, without running a stage now.
        if (CheckDayQuota(m_state.currentPlanId, false)) {
            RunListStage();
        } else {
            m_plans.setPlanChecked(m_state.currentPlanId, false);
            SelectNextPlan();
        }
    }
    m_state.EndRun();
    if (m_state.autoMode)
        logWaiting();
    updateButtons();
}

void RunController::runNextArticle()
{
    StageScope scope(m_stageDepth, m_afterStage);
    const bool ok = RunArticleStage({});
    m_state.EndRun();
    if (!ok)
        logInterrupted();
    if (m_state.autoMode)
        logWaiting();
    else
        LogLine(Pane::Info, QStringLiteral("状态：运行已停止"), LogColour::Blue);
    updateButtons();
}

void RunController::StartAuto()
{
    m_display.showWorkLogOnce();
    // A manual stage is running: starting here would end it or nest a stage inside it.
    if (m_state.busy || m_stageDepth > 0) {
        m_display.showMessage(kBusyMessage);
        return;
    }
    // Started again by hand: a store given up on earlier is tried again when needed.
    m_storeLost = false;
    reloadSettings();
    m_buttons = {false, false, false, true};
    m_buttonsKnown = true;
    m_display.setButtons(m_buttons);
    m_state.autoMode = true;
    m_display.setAutoMark(true);
    m_state.idleCounter = 0;
    m_state.watchdogCounter = 0;

    // StartAuto runs its first stage itself, inside a scope, instead of waiting for a tick.
    StageScope scope(m_stageDepth, m_afterStage);
    m_state.BeginRun();
    if (m_state.currentPlanId.isEmpty())
        SelectNextPlan();
    if (m_state.currentPlanId.isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("\r\n提示：请选择工作方案"), LogColour::Red);
    } else if (CheckDayQuota(m_state.currentPlanId, false)) {
        refreshWorkList();
        if (HasWaitingArticle(m_db, m_state.currentPlanId.toLongLong())) {
            m_state.planTurnOver = false;
            // Tick adds one before its strict comparison, so interval plus one exceeds the
            // interval at once.
            m_state.idleCounter = articleInterval(); // the first article starts at the next tick
        } else {
            RunListStage();
        }
    } else {
        m_plans.setPlanChecked(m_state.currentPlanId, false);
        SelectNextPlan();
        LogLine(Pane::Info, QStringLiteral("\r\n状态：本方案今日执行数已经完成"), LogColour::Blue);
    }
    m_state.EndRun();
    updateButtons();
}

void RunController::Stop()
{
    // Every call is counted. A repeated Stop while already stopped and not automatic does nothing
    // more.
    ++m_stopRequests;
    if (m_state.stop && !m_state.autoMode)
        return;
    m_state.failedAccessCount = 0;
    m_state.stop = true;
    m_state.autoMode = false;
    m_display.setAutoMark(false);
    m_buttons = {true, true, true, false};
    m_buttonsKnown = true;
    m_display.setButtons(m_buttons);
    m_display.resetProgress();
    // In-flight requests are aborted only while a stage is busy, so that stage can unwind at its
    // stop check.
    if (m_state.busy) {
        LogLine(Pane::Info, QStringLiteral("执行：停止工作"), LogColour::Grey);
        if (m_hooks.abortAllRequests)
            m_hooks.abortAllRequests();
    }
}

bool RunController::ManualListStage()
{
    m_display.showWorkLogOnce();
    if (m_state.busy || m_stageDepth > 0) {
        m_display.showMessage(kBusyMessage);
        return false;
    }
    StageScope scope(m_stageDepth, m_afterStage);
    m_state.watchdogCounter = 0;
    m_state.idleCounter = 0;
    m_state.BeginRun();
    reloadSettings();
    SelectNextPlan();
    bool ok = false;
    // A stop already requested skips the list stage, but the log still reports the run as stopped.
    if (!m_state.currentPlanId.isEmpty() && !m_state.stop)
        ok = RunListStage();
    if (m_state.currentPlanId.isEmpty())
        LogLine(Pane::Info, QStringLiteral("\r\n提示：请选择工作方案"), LogColour::Red);
    m_state.EndRun();
    LogLine(Pane::Info, QStringLiteral("状态：运行已停止"), LogColour::Blue);
    updateButtons();
    return ok;
}

bool RunController::ManualArticleStage()
{
    return runArticleByHand({});
}

bool RunController::ProcessArticle(const QString& id)
{
    return runArticleByHand(id);
}

// "处理文章" (no id: the current plan's next article, choosing a plan when none is
// current) and a double-click on an article (that article).
bool RunController::runArticleByHand(const QString& id)
{
    m_display.showWorkLogOnce();
    if (m_state.busy || m_stageDepth > 0) {
        m_display.showMessage(kBusyMessage);
        return false;
    }
    StageScope scope(m_stageDepth, m_afterStage);
    m_state.watchdogCounter = 0;
    m_state.BeginRun();
    reloadSettings();
    // A double-clicked article id runs whatever the current plan is; only the no-id case needs a
    // plan.
    if (id.isEmpty() && m_state.currentPlanId.isEmpty())
        SelectNextPlan();
    bool ok = false;
    if (id.isEmpty() && m_state.currentPlanId.isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("\r\n提示：请选择工作方案"), LogColour::Red);
    } else {
        ok = RunArticleStage(id);
        if (!ok) {
            if (m_state.stop)
                logInterrupted();
            LogLine(Pane::Info, QStringLiteral("状态：运行已停止"), LogColour::Blue);
        }
    }
    m_state.EndRun();
    updateButtons();
    return ok;
}

void RunController::ToggleAutoFromTray(bool marked)
{
    // marked is the tray mark before the click, so a marked entry turns automatic mode off and an
    // unmarked one turns it on.
    if (marked) {
        m_state.autoMode = false;
        m_display.setAutoMark(false);
        m_buttons = {true, true, true, false};
    } else {
        m_state.autoMode = true;
        m_display.setAutoMark(true);
        m_buttons = {false, false, false, true};
    }
    m_buttonsKnown = true;
    m_display.setButtons(m_buttons);
}

void RunController::OnPlanSelected(const QString& planId)
{
    m_state.currentPlanId = planId;
    if (!m_state.busy)
        m_display.refreshWorkList(planId);
    // A selected but unticked plan is shown, but it is not kept as the current plan.
    if (!m_plans.isPlanChecked(planId))
        m_state.currentPlanId.clear();
    m_display.showCurrentPlan(m_state.currentPlanId);
}

void RunController::OnPlanChecked(const QString& planId, bool checked)
{
    if (!checked)
        return;
    if (!CheckPlanSet(planId)) {
        m_plans.setPlanChecked(planId, false);
        // The reason is in the work log; show it every time, not only the first time.
        m_display.showWorkLog();
        return;
    }
    // A newly ticked plan becomes current only when it is also the selected one.
    if (m_plans.selectedPlanId() == planId) {
        m_state.currentPlanId = planId;
        m_display.showCurrentPlan(planId);
    }
}

void RunController::RestoreCheckedPlans(bool automatic)
{
    if (!automatic)
        return;
    // Ticks are restored from the comma list in recplansel, and only for an automatic start.
    for (const QString& id : idList(m_settings.base.recplansel))
        m_plans.setPlanChecked(id.trimmed(), true);
}

void RunController::Shutdown(std::function<void()> done)
{
    ++m_stopRequests;
    m_state.stop = true;
    m_state.autoMode = false;
    m_timer.stop();
    if (m_hooks.abortAllRequests && m_state.busy)
        m_hooks.abortAllRequests();
    // With no stage on the stack the callback runs at once; otherwise StageScope runs it when the
    // last scope ends.
    if (m_stageDepth == 0) {
        done();
        return;
    }
    // A stage is still on the stack; it ends at its next stop check, and only then may
    // the caller free what the stage uses.
    m_afterStage = std::move(done);
}

void RunController::setNoPlan()
{
    m_state.stop = true;
    m_state.autoMode = false;
    m_display.setAutoMark(false);
    m_state.currentPlanId.clear();
    m_display.setTitles(kProduct, kCaption, {});
}

void RunController::SelectNextPlan()
{
    const QString selected = m_plans.selectedPlanId();
    QStringList ticked;
    int remembered = -1;
    bool taken = false;
    // One pass collects the ticked plans in tree order, and a ticked selected plan wins at once.
    // When the current plan is met unticked, remembered stores how many ticked plans came before
    // it, so rotation resumes with the plan that follows it.
    for (const QString& id : m_plans.planIds()) {
        if (m_plans.isPlanChecked(id)) {
            ticked << id;
            if (!selected.isEmpty() && id == selected) {
                m_state.currentPlanId = id;
                m_plans.selectFirstNode();
                taken = true;
                break;
            }
        } else if (id == m_state.currentPlanId) {
            remembered = static_cast<int>(ticked.size());
        }
    }
    if (!taken) {
        if (ticked.isEmpty()) {
            setNoPlan();
            m_display.showCurrentPlan({});
            return;
        }
        QString next = ticked.first();
        const QString current = m_state.currentPlanId;
        // With ticked A, B, C and current C, (2+1)%3 picks A. With an unticked current plan lying
        // between A and B, remembered is 1, which picks B. A single ticked plan or no current plan
        // gives the first ticked plan.
        if (ticked.size() > 1 && !current.isEmpty()) {
            const qsizetype at = ticked.indexOf(current);
            if (at >= 0)
                next = ticked.at((at + 1) % ticked.size());
            else if (remembered >= 0 && remembered < ticked.size())
                next = ticked.at(remembered);
        }
        m_state.currentPlanId = next.trimmed();
    }
    m_display.showCurrentPlan(m_state.currentPlanId);
    if (!m_state.StopRequested())
        refreshWorkList();
}

bool RunController::CheckDayQuota(const QString& planId, bool checkOnly)
{
    // A blank id never passes; a plan with dayaction 0 has no daily limit.
    if (planId.trimmed().isEmpty())
        return false;
    TRDataPlan plan;
    LoadPlan(m_db, plan, planId);
    if (plan.dayaction == 0)
        return true;
    // Processes sharing a server store count the plan's runs together in the store.
    if (sharedWork().shared()) {
        QString error;
        std::optional<bool> allowed =
            sharedWork().takeDayRun(planId.toLongLong(), plan.dayaction, checkOnly, &error);
        // A failed call to the shared store is retried once after a successful reconnect. A second
        // failure is logged and counts as no quota.
        if (!allowed && reconnectIfLost())
            allowed = sharedWork().takeDayRun(planId.toLongLong(), plan.dayaction, checkOnly, &error);
        if (allowed)
            return *allowed;
        LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
        return false;
    }
    IniFile ini(m_iniPath);
    const QString section = QStringLiteral("planday");
    const int remaining = ini.readInteger(section, QStringLiteral("plan") + planId, -1);
    const QDateTime stamp = ini.readDateTime(section, QStringLiteral("plantime") + planId, {});
    const QDateTime now = m_clock.now();
    const auto store = [&](int count) {
        // Only a run that actually starts uses up the quota; a check never writes.
        if (checkOnly)
            return;
        QString error;
        if (!ini.writeInteger(section, QStringLiteral("plan") + planId, count, &error) ||
            !ini.writeDateTime(section, QStringLiteral("plantime") + planId, now, &error))
            LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
    };
    // A missing count, a missing stamp or a stamp from another day starts a fresh day; e.g.
    // dayaction 5 stores 4 and allows the run.
    if (remaining < 0 || !stamp.isValid() || stamp.date() != now.date()) {
        store(plan.dayaction - 1);
        return true;
    }
    // remaining 1 stores 0 and allows the run; remaining 0 refuses it. A check-only call gives the
    // same answers without writing.
    if (remaining > 0) {
        store(remaining - 1);
        return true;
    }
    return false;
}

bool RunController::CheckPlanSet(const QString& planId)
{
    TRDataPlan plan;
    TRDataCj cj;
    TRDataKey key;
    TRDataPost post;
    const QString problem = LoadPlanWithRules(m_db, planId, plan, cj, key, &post, m_settings.base.istrimrule);
    if (problem.isEmpty())
        return true;
    LogLine(Pane::Info, QStringLiteral("\r\n警告：") + problem, LogColour::Red);
    return false;
}

void RunController::CheckPlanTimes()
{
    const QDateTime now = m_clock.now();
    // dayOfWeek runs from Monday 1 to Sunday 7, so %7+1 maps Sunday to 1 and Monday to 2. The
    // result is matched as ",n," inside the plan's day list.
    const QString today = QStringLiteral(",%1,").arg(now.date().dayOfWeek() % 7 + 1); // 1 = Sunday
    QString& activated = m_settings.base.timerActivatedPlans;
    for (const QString& id : idList(m_settings.base.timedPlans)) {
        TRDataPlan plan;
        LoadPlan(m_db, plan, id);
        if (!plan.loaded || !plan.istime)
            continue;
        // autotime must hold start;end;days. Any other shape, or a time that does not parse, skips
        // the plan.
        const QStringList parts = plan.autotime.split(u';');
        if (parts.size() != 3)
            continue;
        const QTime start = parseTime(parts.at(0));
        const QTime end = parseTime(parts.at(1));
        if (!start.isValid() || !end.isValid())
            continue;
        const QString marker = u',' + id + u',';
        // Inside the window on a listed day, a plan with quota left is ticked and recorded once as
        // timer-activated, and automatic mode switches on. The end time is exclusive.
        if (now.time() >= start && now.time() < end && parts.at(2).contains(today)) {
            if (CheckDayQuota(id, true)) {
                if (!activated.contains(marker))
                    activated += id + u',';
                m_plans.setPlanChecked(id, true);
                m_state.autoMode = true;
                m_display.setAutoMark(true);
            }
        } else if (activated.contains(marker)) {
            activated.replace(marker, QStringLiteral(","));
            m_plans.setPlanChecked(id, false);
            // The current plan is moved on at once only when nothing is running; otherwise the
            // running stage is left to finish.
            if (!m_state.busy && m_stageDepth == 0 && m_state.currentPlanId == id) {
                SelectNextPlan();
                m_state.EndRun();
            }
        }
    }
}

} // namespace mossgrove

// What the page shows besides the panes: the status, the plan tree and the work list.

#include "run/runcontroller.h"
#include "storage/database.h"
#include "storage/planrows.h"
#include "storage/settings.h"
#include "storage/worklist.h"
#include "web/webconsole.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QUrl>

namespace mossgrove {

namespace {

// Upper bound on the rows sent to the page. The total field still reports the full count, so the
// page can tell when rows were cut off.
constexpr int kWorkListRows = 1000;

// Only web addresses become links: a harvested "javascript:" link stays text.
QString safeLink(const QString& link)
{
    // StrictMode makes malformed input invalid instead of guessed. Only a valid http or https
    // address comes back, fully encoded; anything else gives an empty string, and the page then
    // shows no link.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

// Linear search over every group's plans, where the first matching id wins. An unknown or empty id
// gives an empty name.
QString WebConsole::planName(const QString& id) const
{
    for (const PlanGroup& group : m_groups) {
        for (const PlanEntry& plan : group.plans) {
            if (plan.id == id)
                return plan.name;
        }
    }
    return {};
}

QString WebConsole::stageText() const
{
    const RunState& s = m_controller.state();
    // Busy outranks auto mode. A running stage names its last recorded stage when there is one.
    // Auto mode between stages says whether it waits for the next plan or the next article.
    if (s.busy)
        return m_lastStage.isEmpty() ? QStringLiteral("运行中") : QStringLiteral("运行中：") + m_lastStage;
    if (s.autoMode)
        return s.planTurnOver ? QStringLiteral("自动运行：等待下一个方案")
                              : QStringLiteral("自动运行：等待下一篇文章");
    return QStringLiteral("已停止");
}

int WebConsole::publishedToday()
{
    // Counting is a scan of the article table: done again when the run has touched the
    // work list, and at least once a minute (the day may have changed).
    static QElapsedTimer clock;
    // The timer is static, so every WebConsole shares it; it starts on the first call, and
    // m_publishedAt is measured against it.
    if (!clock.isValid())
        clock.start();
    // Example: with the version unchanged and 30000 ms since the last count, the cache is
    // returned. At 60000 ms, or after any refreshWorkList, the table is scanned again.
    if (m_publishedVersion == m_view.workListVersion() && clock.elapsed() - m_publishedAt < 60000)
        return m_publishedCache;
    m_publishedVersion = m_view.workListVersion();
    m_publishedAt = clock.elapsed();
    // Counted for the date at call time, so a change of day is picked up within a minute.
    m_publishedCache = CountPublishedOn(m_db, QDate::currentDate());
    return m_publishedCache;
}

QJsonObject WebConsole::stateJson()
{
    const RunState& s = m_controller.state();
    const ButtonStates& b = m_view.buttons();
    // Built from m_groups, so plans keep their group order. The checked flag comes from the view's
    // plan choice, and current marks the controller's current plan.
    QJsonArray groups;
    for (const PlanGroup& group : m_groups) {
        QJsonArray plans;
        for (const PlanEntry& plan : group.plans) {
            plans.append(QJsonObject{{QStringLiteral("id"), plan.id},
                                     {QStringLiteral("name"), plan.name},
                                     {QStringLiteral("checked"), m_view.isPlanChecked(plan.id)},
                                     {QStringLiteral("current"), plan.id == s.currentPlanId}});
        }
        groups.append(QJsonObject{{QStringLiteral("name"), group.name}, {QStringLiteral("plans"), plans}});
    }
    // The watchdog limit is readtimeout plus five. Example: readtimeout 30 and a watchdog counter
    // of 12 give watchdogLeft 23; a counter past 35 is clamped to 0.
    const int limit = m_settings.base.readtimeout + 5;
    // workList carries only the version number; the rows themselves come from workListJson.
    return {
        {QStringLiteral("caption"), m_view.caption()},
        {QStringLiteral("plans"), groups},
        {QStringLiteral("currentPlan"), s.currentPlanId},
        {QStringLiteral("currentPlanName"), planName(s.currentPlanId)},
        {QStringLiteral("stage"), stageText()},
        {QStringLiteral("auto"), s.autoMode},
        {QStringLiteral("busy"), s.busy},
        {QStringLiteral("idle"), s.idleCounter},
        {QStringLiteral("watchdog"), s.watchdogCounter},
        // Seconds left before a silent request is given up; only while a stage runs.
        {QStringLiteral("watchdogLeft"), s.busy ? std::max(0, limit - s.watchdogCounter) : -1},
        {QStringLiteral("publishedToday"), publishedToday()},
        {QStringLiteral("paused"), m_view.timerPaused()},
        {QStringLiteral("buttons"), QJsonObject{{QStringLiteral("start"), b.start},
                                                {QStringLiteral("stop"), b.stop},
                                                {QStringLiteral("list"), b.list},
                                                {QStringLiteral("article"), b.article}}},
        {QStringLiteral("network"), m_log.statusText()},
        {QStringLiteral("progress"), m_log.progress()},
        {QStringLiteral("workList"), m_view.workListVersion()},
    };
}

QJsonObject WebConsole::workListJson() const
{
    // Before the run has asked for any work list (version 0), the controller's current plan is
    // used. After that, the plan the last refresh named is used.
    const QString plan =
        m_view.workListVersion() > 0 ? m_view.workListPlan() : m_controller.state().currentPlanId;
    WorkListQuery list(m_db, plan);
    // total counts every row of the plan, while rows holds at most kWorkListRows, starting from
    // the first.
    const int total = list.count();
    QJsonArray rows;
    for (const WorkListRow& row : list.rows(0, kWorkListRows)) {
        // error is sent as an integer, and the link passes through safeLink so that only http and
        // https addresses can become clickable.
        rows.append(QJsonObject{{QStringLiteral("id"), row.id},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("posted"), row.posted},
                                {QStringLiteral("sensitive"), row.sensitive},
                                {QStringLiteral("error"), row.error.toInt()},
                                {QStringLiteral("processed"), row.processed},
                                {QStringLiteral("link"), safeLink(row.link)}});
    }
    return {{QStringLiteral("plan"), plan},
            {QStringLiteral("planName"), planName(plan)},
            {QStringLiteral("total"), total},
            {QStringLiteral("rows"), rows}};
}

} // namespace mossgrove

#pragma once

#include <QString>
#include <QStringList>

namespace mossgrove {

struct ButtonStates
{
    bool start = true;   // "开始"
    bool list = true;    // "采集目录"
    bool article = true; // "处理文章"
    bool stop = false;   // "停止"
    bool operator==(const ButtonStates&) const = default;
};

// What the run controller must ask a front end: the plan tree in order, which plans are
// ticked and selected, and whether the time windows are paused. The main window answers
// from its tree, the console from the command line, tests from a list.
class PlanChoice
{
public:
    virtual ~PlanChoice() = default;

    // Plans in tree order (groups first, then their plans).
    virtual QStringList planIds() const = 0;
    virtual bool isPlanChecked(const QString& planId) const = 0;
    virtual void setPlanChecked(const QString& planId, bool checked) = 0;
    // The plan whose node is selected; empty when a group or nothing is selected.
    virtual QString selectedPlanId() const = 0;
    virtual void selectFirstNode() = 0;

    virtual bool timerPaused() const = 0; // "暂停定时"
};

// What the run controller shows: the current plan, the article list, the buttons and
// titles, the watchdog and messages. A front end overrides what it draws; everything
// else does nothing, so a front end without a window (the console, a benchmark) has
// nothing to write.
class RunDisplay
{
public:
    virtual ~RunDisplay() = default;

    // The current plan changed: draw it distinctly.
    virtual void showCurrentPlan(const QString& /*planId*/) {}

    // Re-reads the unprocessed articles of the plan (all plans when empty).
    virtual void refreshWorkList(const QString& /*planId*/) {}
    virtual void setWorkListEnabled(bool /*enabled*/) {}
    virtual void setBusyCursor(bool /*busy*/) {}

    virtual void setButtons(const ButtonStates& /*states*/) {}
    virtual void setAutoMark(bool /*on*/) {} // the tray's "自动运行" check mark
    virtual void showWorkLogOnce() {}
    virtual void showWorkLog() {} // every time, whatever tab is showing
    virtual void clearCodePanes() {}
    virtual void setTitles(const QString& /*applicationTitle*/, const QString& /*caption*/,
                           const QString& /*trayHint*/)
    {
    }
    virtual void showWatchdog(int /*seconds*/) {}
    virtual void resetProgress() {}
    virtual void showMessage(const QString& /*text*/) {}

    // Close the program (an automatic restart asked for it).
    virtual void requestClose() {}
};

} // namespace mossgrove

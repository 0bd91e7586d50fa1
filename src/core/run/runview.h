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

// What the run controller needs from a front end: the plan tree, the article list,
// the buttons and titles, and a few questions. The main window implements it, the
// console implements it on the terminal, and tests record it.
class RunView
{
public:
    virtual ~RunView() = default;

    // Plans in tree order (groups first, then their plans).
    virtual QStringList planIds() const = 0;
    virtual bool isPlanChecked(const QString& planId) const = 0;
    virtual void setPlanChecked(const QString& planId, bool checked) = 0;
    // The plan whose node is selected; empty when a group or nothing is selected.
    virtual QString selectedPlanId() const = 0;
    virtual void selectFirstNode() = 0;
    // The current plan changed: draw it distinctly.
    virtual void showCurrentPlan(const QString& planId) = 0;

    // Re-reads the unprocessed articles of the plan (all plans when empty).
    virtual void refreshWorkList(const QString& planId) = 0;
    virtual void setWorkListEnabled(bool enabled) = 0;
    virtual void setBusyCursor(bool busy) = 0;

    virtual void setButtons(const ButtonStates& states) = 0;
    virtual void setAutoMark(bool on) = 0; // the tray's "自动运行" check mark
    virtual void showWorkLogOnce() = 0;
    virtual void showWorkLog() = 0; // every time, whatever tab is showing
    virtual void clearCodePanes() = 0;
    virtual void setTitles(const QString& applicationTitle, const QString& caption,
                           const QString& trayHint) = 0;
    virtual void showWatchdog(int seconds) = 0;
    virtual void resetProgress() = 0;
    virtual void showMessage(const QString& text) = 0;

    virtual bool timerPaused() const = 0; // "暂停定时"

    // Close the program (an automatic restart asked for it).
    virtual void requestClose() = 0;
};

} // namespace mossgrove

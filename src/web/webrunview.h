#pragma once

#include "base/product.h"
#include "run/runview.h"

#include <functional>

namespace mossgrove {

// The run's plan choice and display when the web console is on: the plan tree stays with
// the front end's own (the console's), the page can pause the time windows too, and what
// the window would draw (buttons, titles, the watchdog, the work list, messages) is kept
// here for the page and passed on as well.
class WebRunView : public PlanChoice, public RunDisplay
{
public:
    WebRunView(PlanChoice& plans, RunDisplay& inner) : m_plans(plans), m_inner(inner) {}

    QStringList planIds() const override { return m_plans.planIds(); }
    bool isPlanChecked(const QString& id) const override { return m_plans.isPlanChecked(id); }
    void setPlanChecked(const QString& id, bool checked) override { m_plans.setPlanChecked(id, checked); }
    QString selectedPlanId() const override { return m_plans.selectedPlanId(); }
    void selectFirstNode() override { m_plans.selectFirstNode(); }
    bool timerPaused() const override { return m_paused || m_plans.timerPaused(); }

    void showCurrentPlan(const QString& id) override;
    void refreshWorkList(const QString& id) override;
    void setWorkListEnabled(bool enabled) override { m_inner.setWorkListEnabled(enabled); }
    void setBusyCursor(bool busy) override { m_inner.setBusyCursor(busy); }
    void setButtons(const ButtonStates& states) override;
    void setAutoMark(bool on) override { m_inner.setAutoMark(on); }
    void showWorkLogOnce() override { m_inner.showWorkLogOnce(); }
    void showWorkLog() override { m_inner.showWorkLog(); }
    void clearCodePanes() override;
    void setTitles(const QString& applicationTitle, const QString& caption, const QString& trayHint) override;
    void showWatchdog(int seconds) override { m_inner.showWatchdog(seconds); }
    void resetProgress() override { m_inner.resetProgress(); }
    void showMessage(const QString& text) override;
    void requestClose() override { m_inner.requestClose(); }

    const ButtonStates& buttons() const { return m_buttons; }
    const QString& caption() const { return m_caption; }
    // The plan whose articles the work list shows, and a number that grows whenever the
    // run asks for the list to be read again.
    const QString& workListPlan() const { return m_workListPlan; }
    int workListVersion() const { return m_workListVersion; }
    void setTimerPaused(bool paused) { m_paused = paused; }

    // What the page must hear about at once.
    std::function<void(const QString&)> onMessage;
    std::function<void()> onCodePanesCleared;
    std::function<void()> onChanged;

private:
    void changed();

    PlanChoice& m_plans;
    RunDisplay& m_inner;
    ButtonStates m_buttons;
    QString m_caption = ProductCaption();
    QString m_workListPlan;
    int m_workListVersion = 0;
    bool m_paused = false;
};

} // namespace mossgrove

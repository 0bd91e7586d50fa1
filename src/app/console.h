#pragma once

#include "base/log.h"
#include "run/runview.h"
#include "run/startup.h"

#include <QSqlDatabase>
#include <QString>
#include <map>

namespace mossgrove {

// Start-up texts on the terminal: the panel line as a status line, the message box
// text as an error line.
class ConsoleStartupView : public StartupView
{
public:
    void setStatus(const QString& panelText) override;
    void showMessage(const QString& message) override;
    void wait(int ms) override;
};

// The work log on stdout, coloured with ANSI escapes when stdout is a terminal. The code
// panes are printed too when verbose, each line tagged with its pane.
class ConsoleLogSink : public LogSink
{
public:
    ConsoleLogSink(bool colour, bool verbose) : m_colour(colour), m_verbose(verbose) {}
    void line(Pane pane, const QString& text, LogColour colour) override;

private:
    bool m_colour;
    bool m_verbose;
};

// The plan tree of the console: every plan of every plan group in tree order, ticked by
// the command line or the saved selection. There is no grid and no button to draw: of
// the display only messages and the request to close count.
class ConsoleRunView : public PlanChoice, public RunDisplay
{
public:
    explicit ConsoleRunView(const QSqlDatabase& db);

    QStringList planIds() const override { return m_plans; }
    bool isPlanChecked(const QString& id) const override;
    void setPlanChecked(const QString& id, bool checked) override;
    QString selectedPlanId() const override { return {}; }
    void selectFirstNode() override {}
    bool timerPaused() const override { return false; }

    void showMessage(const QString& text) override;
    void requestClose() override { m_closeRequested = true; }

    bool closeRequested() const { return m_closeRequested; }
    bool hasPlan(const QString& id) const { return m_plans.contains(id); }
    // The database error that kept the plans from being read; empty when they were.
    const QString& loadError() const { return m_loadError; }
    QStringList checkedPlans() const;
    void uncheckAll();

private:
    QStringList m_plans;
    QString m_loadError;
    std::map<QString, bool> m_checked;
    bool m_closeRequested = false;
};

// The ANSI escape that starts a log colour on a terminal ("" for black).
const char* AnsiColour(LogColour colour);

void PrintLine(const QString& text);
void PrintError(const QString& text);

} // namespace mossgrove

#pragma once

// What the rule tests share: their report writer and the scope that routes the engine's
// lines into the report while a test runs.

#include "base/log.h"
#include "base/runstate.h"

#include <QString>

namespace mossgrove::ruletest {

// The test's own lines, all on the analysis pane.
class Report
{
public:
    explicit Report(LogSink& out) : m_out(out) {}

    void line(const QString& text, LogColour colour = LogColour::Black)
    {
        m_out.line(Pane::Analysis, text, colour);
    }
    void end() { m_out.line(Pane::Analysis, QString(88, u'=') + QStringLiteral("\r\n"), LogColour::Green); }
    // A heading, its content and the separator.
    void block(const QString& heading, const QString& content, LogColour headingColour = LogColour::Green)
    {
        line(heading, headingColour);
        line(content);
        end();
    }
    // A message that ends the test; always false, for `return report.fail(...)`.
    bool fail(const QString& message)
    {
        line(message, LogColour::Red);
        end();
        return false;
    }
    void warn(const QString& message) { line(message, LogColour::Purple); }

private:
    LogSink& m_out;
};

// For the duration of a test: the engine's code-pane lines go to the report and its
// work-log lines nowhere, and the run counts as busy (fetches check the run's flags).
class EngineScope : public LogSink
{
public:
    EngineScope(RunState& run, LogSink& out)
        : m_run(run), m_out(out), m_previous(InstalledLogSink()), m_stop(run.stop), m_busy(run.busy)
    {
        InstallLogSink(this);
        m_run.BeginRun();
    }
    ~EngineScope() override
    {
        m_run.stop = m_stop;
        m_run.busy = m_busy;
        InstallLogSink(m_previous);
    }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

    void line(Pane pane, const QString& text, LogColour colour) override
    {
        if (pane == Pane::Code || pane == Pane::Analysis)
            m_out.line(pane, text, colour);
    }

private:
    RunState& m_run;
    LogSink& m_out;
    LogSink* m_previous;
    bool m_stop;
    bool m_busy;
};

} // namespace mossgrove::ruletest

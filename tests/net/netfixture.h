#pragma once

// Shared pieces of the network tests: a run that is going, settings, and recorders for
// the work log and the status bar.

#include "base/log.h"
#include "base/status.h"
#include "net/netcontext.h"

#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace mossgrove::test {

struct LoggedLine
{
    Pane pane;
    QString text;
    LogColour colour;
};

class LogRecorder : public LogSink
{
public:
    LogRecorder() { InstallLogSink(this); }
    ~LogRecorder() override { InstallLogSink(nullptr); }
    void line(Pane pane, const QString& text, LogColour colour) override
    {
        lines.append({pane, text, colour});
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const LoggedLine& l : lines)
            n += l.text == text ? 1 : 0;
        return n;
    }
    QList<LoggedLine> lines;
};

class StatusRecorder : public StatusSink
{
public:
    StatusRecorder() { InstallStatusSink(this); }
    ~StatusRecorder() override { InstallStatusSink(nullptr); }
    void setStatusText(const QString& text) override { texts.append(text); }
    void setProgress(int percent) override { progress.append(percent); }
    QStringList texts;
    QList<int> progress;
};

// A stage in progress with default settings; tests adjust base before requests.
class NetTest : public ::testing::Test
{
protected:
    NetTest()
    {
        // A proxy from the environment must not carry test requests off the machine.
        for (const char* name : kProxyVariables) {
            m_savedEnvironment.append(qgetenv(name));
            qunsetenv(name);
        }
        base.readtimeout = 10;
        base.trymax = 1;
        run.BeginRun();
    }
    ~NetTest() override
    {
        for (int i = 0; i < int(std::size(kProxyVariables)); ++i) {
            if (!m_savedEnvironment[i].isEmpty())
                qputenv(kProxyVariables[i], m_savedEnvironment[i]);
        }
    }
    static constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                      "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    QByteArrayList m_savedEnvironment;
    RunState run;
    TRDATABASE base;
    NetworkContext ctx{run, base};
    LogRecorder log;
};

} // namespace mossgrove::test

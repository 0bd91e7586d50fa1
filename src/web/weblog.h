#pragma once

#include "base/log.h"
#include "base/status.h"

#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <vector>

namespace mossgrove {

// One line of a pane as the web console keeps and streams it. A line with clear set is
// not text: it empties its pane at that point of the stream.
struct WebLogLine
{
    qint64 seq = 0;
    Pane pane = Pane::Info;
    LogColour colour = LogColour::Black;
    QString text;
    bool clear = false;
};

// The panes as the web console shows them: every log line is split at its line breaks
// and each pane keeps its last 5,000 lines, trimmed as the window trims them (to 5,000
// before an append, then any blank lines that lead the pane). Lines are passed on to the
// sink that was installed before, so the console keeps printing them.
class WebLogSink : public LogSink, public StatusSink
{
public:
    static constexpr int kMaxLines = 5000;

    WebLogSink();
    ~WebLogSink() override;
    WebLogSink(const WebLogSink&) = delete;
    WebLogSink& operator=(const WebLogSink&) = delete;

    void line(Pane pane, const QString& text, LogColour colour) override;
    // Empties a pane (the code panes are cleared at the start of every stage).
    void clearPane(Pane pane);

    // Every line kept, of every pane, in the order written, after seq (0: all).
    std::vector<WebLogLine> since(qint64 seq) const;
    int lineCount(Pane pane) const;
    qint64 lastSeq() const { return m_seq; }

    // Called after every new line or clear; the console streams them from here.
    std::function<void(const WebLogLine&)> onLine;

    // What the network clients report, shown in the status.
    void setStatusText(const QString& text) override { m_statusText = text; }
    void setProgress(int percent) override { m_progress = percent; }
    const QString& statusText() const { return m_statusText; }
    int progress() const { return m_progress; }

private:
    void append(WebLogLine line);

    LogSink* m_next = nullptr;
    std::array<std::deque<WebLogLine>, 5> m_panes;
    qint64 m_seq = 0;
    QString m_statusText;
    int m_progress = 0;
};

// The colour of a log line as CSS writes it ("#008000").
QString CssColour(LogColour colour);

} // namespace mossgrove

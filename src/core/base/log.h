#pragma once

#include <QString>

namespace mossgrove {

// The panes of the information area: the work log and the four code panes.
enum class Pane
{
    Info,
    Code,
    Analysis,
    Post,
    Result
};

enum class LogColour
{
    Black,
    Green,
    Blue,
    Red,
    Purple,
    Grey,
    Teal
};

// Red, green, blue components of a log colour.
struct Rgb
{
    int r, g, b;
};
Rgb ColourRgb(LogColour colour);

// Where log lines go: coloured panes in the window, ANSI colours on the console, a
// recorder in tests. Sinks are called on the main thread only and never process events.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void line(Pane pane, const QString& text, LogColour colour) = 0;
};

// Installs the one sink (nullptr: lines are dropped). Not owned.
void InstallLogSink(LogSink* sink);
LogSink* InstalledLogSink();

// Appends a line to a pane. Safe from worker threads: their lines are queued to the
// main thread.
void LogLine(Pane pane, const QString& text, LogColour colour = LogColour::Black);
// Appends an empty line, which separates blocks of the log.
void LogBlankLine(Pane pane);

// The separator that ends a block in the code panes: 88 '=' and a line break, in green.
void LogBlockEnd(Pane pane);

// Text for a terminal: every control character except line feed and tab (C0, DEL, C1,
// so also ESC, BEL and a lone carriage return) becomes U+FFFD. Titles and log lines
// come from pages, and raw escapes would be commands to the terminal.
QString TerminalSafeText(const QString& text);

} // namespace mossgrove

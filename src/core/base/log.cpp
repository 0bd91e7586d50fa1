/*
 * Routes log lines to the one installed sink and moves calls from other threads onto the
 * application's thread. It also maps log colours to RGB and cleans text for terminals. The sink
 * pointer is atomic, so installing a sink and logging may happen on different threads.
 */
#include "base/log.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace mossgrove {

namespace {
std::atomic<LogSink*> g_sink{nullptr};
}

Rgb ColourRgb(LogColour colour)
{
    switch (colour) {
    case LogColour::Black:
        return {0, 0, 0};
    case LogColour::Green:
        return {0, 128, 0};
    case LogColour::Blue:
        return {0, 0, 255};
    case LogColour::Red:
        return {255, 0, 0};
    case LogColour::Purple:
        return {128, 0, 128};
    case LogColour::Grey:
        return {128, 128, 128};
    case LogColour::Teal:
        return {0, 128, 128};
    }
    // Reached only for values outside the enum; they draw as black.
    return {0, 0, 0};
}

void InstallLogSink(LogSink* sink)
{
    g_sink = sink;
}

LogSink* InstalledLogSink()
{
    return g_sink;
}

void LogLine(Pane pane, const QString& text, LogColour colour)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Off the main thread, the call is queued to run LogLine again there with copies of its
    // arguments. With no application instance, lines go straight to the sink on the calling
    // thread.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [pane, text, colour] { LogLine(pane, text, colour); }, Qt::QueuedConnection);
        return;
    }
    if (LogSink* sink = g_sink)
        sink->line(pane, text, colour);
}

void LogBlankLine(Pane pane)
{
    LogLine(pane, QStringLiteral("\r\n"), LogColour::Black);
}

void LogBlockEnd(Pane pane)
{
    LogLine(pane, QString(88, u'=') + QStringLiteral("\r\n"), LogColour::Green);
}

namespace {
bool unsafeOnTerminal(char16_t u)
{
    return u != u'\n' && u != u'\t' && (u < 0x20 || (u >= 0x7f && u <= 0x9f));
}
} // namespace

QString TerminalSafeText(const QString& text)
{
    // Most lines hold nothing to replace: they are shared, not copied.
    const auto first =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return unsafeOnTerminal(c.unicode()); });
    if (first == text.cend())
        return text;
    QString out = text;
    // Scanning starts at the first unsafe unit. For example, "a", ESC, "[1m" becomes "a", U+FFFD,
    // "[1m".
    for (auto it = out.begin() + (first - text.cbegin()); it != out.end(); ++it) {
        if (unsafeOnTerminal(it->unicode()))
            *it = QChar(0xFFFD);
    }
    return out;
}

} // namespace mossgrove

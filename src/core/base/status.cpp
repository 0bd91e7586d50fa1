#include "base/status.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace mossgrove {

namespace {
std::atomic<StatusSink*> g_sink{nullptr};
std::atomic<int> g_progress{0};

// Whether a report comes from a thread other than the application's. Asked before any
// call object is made: the network state changes several times per request, nearly
// always on the main thread, where a queued-call wrapper would only be thrown away.
bool offMainThread(QCoreApplication* app)
{
    return app && QThread::currentThread() != app->thread();
}
} // namespace

void InstallStatusSink(StatusSink* sink)
{
    g_sink = sink;
}

void SetNetworkStatus(const QString& text)
{
    if (QCoreApplication* app = QCoreApplication::instance(); offMainThread(app)) {
        QMetaObject::invokeMethod(
            app, [text] { SetNetworkStatus(text); }, Qt::QueuedConnection);
        return;
    }
    if (StatusSink* sink = g_sink)
        sink->setStatusText(text);
}

void SetNetworkProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    g_progress = percent;
    if (QCoreApplication* app = QCoreApplication::instance(); offMainThread(app)) {
        QMetaObject::invokeMethod(
            app, [percent] { SetNetworkProgress(percent); }, Qt::QueuedConnection);
        return;
    }
    if (StatusSink* sink = g_sink)
        sink->setProgress(percent);
}

int NetworkProgress()
{
    return g_progress;
}

} // namespace mossgrove

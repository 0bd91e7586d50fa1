#include "base/status.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace mossgrove {

namespace {
std::atomic<StatusSink*> g_sink{nullptr};
std::atomic<int> g_progress{0};

bool queueToMainThread(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return false;
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
    return true;
}
} // namespace

void InstallStatusSink(StatusSink* sink)
{
    g_sink = sink;
}

void SetNetworkStatus(const QString& text)
{
    if (queueToMainThread([text] { SetNetworkStatus(text); }))
        return;
    if (StatusSink* sink = g_sink)
        sink->setStatusText(text);
}

void SetNetworkProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    g_progress = percent;
    if (queueToMainThread([percent] { SetNetworkProgress(percent); }))
        return;
    if (StatusSink* sink = g_sink)
        sink->setProgress(percent);
}

int NetworkProgress()
{
    return g_progress;
}

} // namespace mossgrove

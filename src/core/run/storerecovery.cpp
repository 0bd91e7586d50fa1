// Riding out a lost connection to a server store (the server restarted, the network
// dropped): the run waits and goes on where it was instead of ending with articles half
// done.

#include "base/log.h"
#include "base/messagepump.h"
#include "run/runcontroller.h"
#include "storage/sharedwork.h"

#include <QElapsedTimer>

namespace mossgrove {

bool RunController::reconnectIfLost()
{
    SharedWork& work = sharedWork();
    if (m_storeLost || m_reconnecting || !work.connectionLost())
        return false;
    m_reconnecting = true;
    LogLine(Pane::Info,
            QStringLiteral("警告：数据库连接中断，正在重新连接（最多等待 %1 秒）").arg(m_reconnectSeconds),
            LogColour::Purple);
    QElapsedTimer waited;
    waited.start();
    const qint64 limit = qint64(m_reconnectSeconds) * 1000;
    int pause = 250;
    QString error;
    bool back = false;
    const int stops = m_stopRequests;
    const auto stopped = [this, stops] { return m_stopRequests != stops; };
    for (;;) {
        back = work.reconnect(&error);
        const qint64 left = limit - waited.elapsed();
        if (back || left <= 0 || stopped())
            break;
        // Growing pauses: a server that is restarting answers within seconds, one that is
        // down is not asked many times a second.
        WaitWithMessages(int(std::min<qint64>(pause, left)), stopped);
        pause = std::min(pause * 2, 8000);
    }
    m_reconnecting = false;
    if (back) {
        ++m_reconnections;
        LogLine(Pane::Info,
                QStringLiteral("状态：数据库已重新连接（中断约 %1 秒），继续工作")
                    .arg((waited.elapsed() + 500) / 1000),
                LogColour::Blue);
        return true;
    }
    if (stopped())
        return false; // the stop ends the run as always
    m_storeLost = true;
    LogLine(Pane::Info,
            QStringLiteral("错误：数据库连接中断，%1 秒内未能重新连接，运行停止：").arg(m_reconnectSeconds) +
                error,
            LogColour::Red);
    if (m_state.autoMode) {
        m_state.autoMode = false;
        m_display.setAutoMark(false);
    }
    m_state.stop = true;
    return false;
}

} // namespace mossgrove

// How the article stage records an article's outcome in its row: results, failures,
// and the note that a publishing request is on its way.

#include "run/log.h"
#include "run/runcontroller.h"
#include "storage/database.h"
#include "storage/outcome.h"
#include "storage/sharedwork.h"

#include <QSqlError>
#include <QSqlQuery>

namespace mossgrove {

bool RunController::writeArticleResult(int id, const QVariantMap& columns)
{
    QStringList sets;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        sets << it.key() + QStringLiteral("=:") + it.key();
    QString error;
    // A connection to the server that broke is made again, and the result written then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE list SET %1 WHERE id=:id").arg(sets.join(u',')));
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            q.bindValue(u':' + it.key(), it.value());
        q.bindValue(QStringLiteral(":id"), id);
        if (q.exec())
            return true;
        error = q.lastError().text();
        if (!reconnectIfLost())
            break;
    }
    LogLine(Pane::Info, QStringLiteral("错误：文章处理结果未能写入数据库：") + error, LogColour::Red);
    // The article stays unprocessed, so the next stage would take it (and publish it)
    // again and again: automatic operation ends here.
    if (m_state.autoMode) {
        m_state.autoMode = false;
        m_display.setAutoMark(false);
    }
    return false;
}

int RunController::failStep(TRDataFile& file, int code, const QString& extraColumn)
{
    QVariantMap columns{{QStringLiteral("errflag"), code}, {QStringLiteral("actionflag"), 1}};
    if (!extraColumn.isEmpty())
        columns.insert(extraColumn, 1);
    file.errflag = code;
    writeArticleResult(file.id, columns);
    return code;
}

bool RunController::recordPublished(TRDataFile& file)
{
    file.errflag = 0;
    return writeArticleResult(file.id, {{QStringLiteral("errflag"), 0},
                                        {QStringLiteral("postflag"), 1},
                                        {QStringLiteral("actionflag"), 1},
                                        {QStringLiteral("posttime"), FormatDateTime(m_clock.now())}});
}

bool RunController::recordOutcomeUnknown(TRDataFile& file, const QString& why)
{
    file.errflag = outcome::kOutcomeUnknown;
    LogLine(Pane::Info,
            QStringLiteral("警告：发布结果未知：") + why +
                QStringLiteral("。为免重复发布，本文不再自动发布，请到目标网站核实后处理"),
            LogColour::Purple);
    return writeArticleResult(
        file.id, {{QStringLiteral("errflag"), outcome::kOutcomeUnknown}, {QStringLiteral("actionflag"), 1}});
}

bool RunController::markPostInFlight(TRDataFile& file, bool* handedOver)
{
    *handedOver = false;
    SharedWork& work = sharedWork();
    QString error;
    if (work.markPostInFlight(file.id, &error))
        return true;
    if (!error.isEmpty() && reconnectIfLost()) {
        error.clear();
        if (work.markPostInFlight(file.id, &error))
            return true;
    }
    if (error.isEmpty()) {
        *handedOver = true;
        LogLine(Pane::Info, QStringLiteral("状态：本文已不归本进程处理（认领已过期），不再发布"),
                LogColour::Blue);
        return false;
    }
    LogLine(Pane::Info, QStringLiteral("错误：发布标记未能写入数据库，本文未发布：") + error, LogColour::Red);
    // Nothing can be recorded: the next stage would find the same article and fail the same way.
    if (m_state.autoMode) {
        m_state.autoMode = false;
        m_display.setAutoMark(false);
    }
    return false;
}

} // namespace mossgrove

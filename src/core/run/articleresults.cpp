// How the article stage records an article's outcome in its row: results, failures,
// and the note that a publishing request is on its way.

#include "base/clock.h"
#include "base/log.h"
#include "run/runcontroller.h"
#include "run/stages.h"
#include "storage/outcome.h"
#include "storage/sharedwork.h"

namespace mossgrove {

bool StageDrivers::writeResult(TRDataFile& file, const ArticleResult& result)
{
    QString error;
    // A connection to the server that broke is made again, and the result written then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (WriteArticleResult(m_db, file.id, result, &error))
            return true;
        if (!m_run.reconnectIfLost())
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

void StageDrivers::recordFailure(TRDataFile& file, ArticleOutcome outcome, bool refusedByWords)
{
    ArticleResult result;
    result.outcome = outcome;
    // A duplicate is on the target already.
    result.onTarget = outcome == ArticleOutcome::Duplicate;
    result.refusedByWords = refusedByWords;
    file.errflag = StoredErrflag(outcome);
    writeResult(file, result);
}

bool StageDrivers::recordPublished(TRDataFile& file)
{
    file.errflag = StoredErrflag(ArticleOutcome::Published);
    ArticleResult result;
    result.outcome = ArticleOutcome::Published;
    result.onTarget = true;
    result.postedAt = m_clock.now();
    return writeResult(file, result);
}

bool StageDrivers::recordOutcomeUnknown(TRDataFile& file, const QString& why)
{
    file.errflag = StoredErrflag(ArticleOutcome::OutcomeUnknown);
    LogLine(Pane::Info,
            QStringLiteral("警告：发布结果未知：") + why +
                QStringLiteral("。为免重复发布，本文不再自动发布，请到目标网站核实后处理"),
            LogColour::Purple);
    ArticleResult result;
    result.outcome = ArticleOutcome::OutcomeUnknown;
    return writeResult(file, result);
}

bool StageDrivers::markPostInFlight(TRDataFile& file, bool* handedOver)
{
    *handedOver = false;
    SharedWork& work = m_run.sharedWork();
    QString error;
    if (work.markPostInFlight(file.id, &error))
        return true;
    if (!error.isEmpty() && m_run.reconnectIfLost()) {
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

/*
 * Counts each given plan's waiting articles, asks once about all of them, then deletes plan by
 * plan and logs each outcome. The counts are read first so that the question can name every plan
 * and its number. Deletion happens only after a yes. A plan whose deletion fails is logged in red
 * and skipped, and the other plans still go on.
 */
#include "config/waitingarticles.h"

#include "base/log.h"
#include "config/prompts.h"
#include "storage/planrows.h"

#include <QStringList>

namespace mossgrove {

namespace {

struct Waiting
{
    qint64 planId = 0;
    QString planName;
    int count = 0;
};

QList<Waiting> waitingIn(const QSqlDatabase& db, const QList<qint64>& planIds)
{
    QList<Waiting> found;
    for (const qint64 id : planIds) {
        Waiting w{id, {}, 0};
        // A plan whose read fails, or that has no waiting article, is left out of both the
        // question and the deletion.
        if (ReadWaitingArticles(db, id, &w.planName, &w.count) && w.count > 0)
            found.append(w);
    }
    return found;
}

} // namespace

bool DropWaitingArticles(QWidget* parent, const QSqlDatabase& db, const QList<qint64>& planIds,
                         const QString& reason)
{
    const QList<Waiting> waiting = waitingIn(db, planIds);
    // With nothing waiting, no question is asked.
    if (waiting.isEmpty())
        return false;
    QStringList lines;
    for (const Waiting& w : waiting)
        lines << QStringLiteral("方案[%1]：%2 篇").arg(w.planName).arg(w.count);
    const QString question = reason + QStringLiteral("，以下方案中等待处理的文章需删除后重新采集：\n") +
                             lines.join(u'\n') + QStringLiteral("\n是否删除这些文章？");
    // On "no", nothing is deleted.
    if (!AskYesNo(parent, question))
        return false;
    for (const Waiting& w : waiting) {
        int deleted = 0;
        if (!DeleteWaitingArticles(db, w.planId, &deleted)) {
            LogLine(Pane::Info, QStringLiteral("方案[%1]：等待处理的文章删除失败").arg(w.planName),
                    LogColour::Red);
            continue;
        }
        LogLine(Pane::Info,
                QStringLiteral("方案[%1]：%2，已删除等待处理的文章 %3 篇")
                    .arg(w.planName, reason)
                    .arg(deleted >= 0 ? deleted : w.count),
                LogColour::Blue);
    }
    return true;
}

} // namespace mossgrove

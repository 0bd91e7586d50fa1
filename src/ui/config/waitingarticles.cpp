#include "config/waitingarticles.h"

#include "config/prompts.h"
#include "run/log.h"

#include <QSqlQuery>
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
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT p.name, (SELECT count(*) FROM list l WHERE l.planid=p.id AND "
                                 "l.postflag=0) FROM plan p WHERE p.id=:id"));
        q.bindValue(QStringLiteral(":id"), id);
        if (q.exec() && q.next() && q.value(1).toInt() > 0)
            found.append({id, q.value(0).toString(), q.value(1).toInt()});
    }
    return found;
}

} // namespace

bool DropWaitingArticles(QWidget* parent, const QSqlDatabase& db, const QList<qint64>& planIds,
                         const QString& reason)
{
    const QList<Waiting> waiting = waitingIn(db, planIds);
    if (waiting.isEmpty())
        return false;
    QStringList lines;
    for (const Waiting& w : waiting)
        lines << QStringLiteral("方案[%1]：%2 篇").arg(w.planName).arg(w.count);
    const QString question = reason + QStringLiteral("，以下方案中等待处理的文章需删除后重新采集：\n") +
                             lines.join(u'\n') + QStringLiteral("\n是否删除这些文章？");
    if (!AskYesNo(parent, question))
        return false;
    for (const Waiting& w : waiting) {
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM list WHERE postflag=0 AND planid=:planid"));
        del.bindValue(QStringLiteral(":planid"), w.planId);
        if (!del.exec()) {
            LogLine(Pane::Info, QStringLiteral("方案[%1]：等待处理的文章删除失败").arg(w.planName),
                    LogColour::Red);
            continue;
        }
        LogLine(Pane::Info,
                QStringLiteral("方案[%1]：%2，已删除等待处理的文章 %3 篇")
                    .arg(w.planName, reason)
                    .arg(del.numRowsAffected() >= 0 ? del.numRowsAffected() : w.count),
                LogColour::Blue);
    }
    return true;
}

QList<qint64> PlansUsingCollectionRule(const QSqlDatabase& db, qint64 ruleId)
{
    QList<qint64> plans;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM plan WHERE rulecj=:rule ORDER BY id"));
    q.bindValue(QStringLiteral(":rule"), ruleId);
    if (q.exec()) {
        while (q.next())
            plans << q.value(0).toLongLong();
    }
    return plans;
}

} // namespace mossgrove

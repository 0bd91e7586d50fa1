#include "engine/collect/liststore.h"

#include "engine/enginecontext.h"
#include "rules/bytetext.h"
#include "rules/codecs.h"
#include "run/log.h"
#include "run/messagepump.h"
#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace mossgrove {

QString DuplicateCondition(int chkmode, bool hashMode)
{
    switch (chkmode) {
    case 0:
        return hashMode ? QStringLiteral("hashlink =:link ") : QStringLiteral("link =:link ");
    case 1:
        return hashMode ? QStringLiteral("hashtitle =:title ") : QStringLiteral("title=:title ");
    case 2:
        return hashMode ? QStringLiteral("hashlink =:link and hashtitle =:title ")
                        : QStringLiteral("link =:link and title=:title ");
    default:
        return {};
    }
}

bool DuplicateCheckNeedsTitle(int chkmode)
{
    return chkmode >= 0 && chkmode <= 2;
}

bool StoreListItems(EngineContext& ctx, const TRDataFile& file, const TRDataPlan& plan,
                    const ListItems& items)
{
    if (items.links.isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("状态：无可用列表项"));
        LogLine(Pane::Info, QStringLiteral("提示：1.当前列表网址中符合条件的文章可能已采集完成"),
                LogColour::Green);
        LogLine(Pane::Info,
                QStringLiteral("提示：2.请在采集规则-列表设置中使用测试工具以检查列表分析规则设置正确"),
                LogColour::Green);
        return true;
    }
    LogLine(Pane::Info, QStringLiteral("执行：开始更新采集列表"));
    const bool hashMode = ctx.settings.listHasHashColumns;
    const QString condition = DuplicateCondition(plan.chkmode, hashMode);
    QString lookupSql;
    if (!condition.isEmpty()) {
        lookupSql = plan.selfchk ? QStringLiteral("SELECT id FROM list WHERE planid=:planid AND ") + condition
                                 : QStringLiteral("SELECT id FROM list WHERE ") + condition;
        lookupSql += QStringLiteral("LIMIT 1");
    }
    const QString insertSql =
        hashMode ? QStringLiteral(
                       "INSERT INTO list(planid,cid,listlink,title,hashtitle,link,hashlink,litpic,paras,"
                       "chkflag,actionflag,posttime,postflag,errflag) VALUES(:planid,:cid,:listlink,"
                       ":title,:hashtitle,:link,:hashlink,:litpic,:paras,0,0,:posttime,0,0)")
                 : QStringLiteral(
                       "INSERT INTO list(planid,cid,listlink,title,link,litpic,paras,chkflag,actionflag,"
                       "posttime,postflag,errflag) VALUES(:planid,:cid,:listlink,:title,:link,:litpic,"
                       ":paras,0,0,:posttime,0,0)");

    int stored = 0;
    int failed = 0;
    QString report;
    const bool inTransaction = ctx.db.transaction();
    for (qsizetype i = items.links.size() - 1; i >= 0; --i) {
        if (i >= items.titles.size() || i >= items.thumbnails.size())
            continue;
        ProcessMessages();
        if (ctx.run.stop) {
            // Rows stored so far are genuine new articles: keep them, but never leave
            // the transaction open.
            if (inTransaction && !ctx.db.commit())
                ctx.db.rollback();
            LogLine(Pane::Info, QStringLiteral("状态：操作停止"));
            return false;
        }
        const QString& link = items.links.at(i);
        const QString title = NormalizeBlanks(items.titles.at(i));
        const QString hashLink = hashMode ? HashText(link) : QString();
        const QString hashTitle = hashMode ? HashText(title) : QString();

        if (!condition.isEmpty()) {
            const bool blankTitle = title.trimmed().isEmpty();
            if (blankTitle && plan.chkmode != 0)
                continue;
            QSqlQuery lookup(ctx.db);
            lookup.prepare(lookupSql);
            if (plan.selfchk)
                lookup.bindValue(QStringLiteral(":planid"), ctx.run.currentPlanId.toLongLong());
            if (lookupSql.contains(QStringLiteral(":link")))
                lookup.bindValue(QStringLiteral(":link"), hashMode ? hashLink : link);
            if (lookupSql.contains(QStringLiteral(":title")))
                lookup.bindValue(QStringLiteral(":title"), hashMode ? hashTitle : title);
            ProcessMessages(); // a fixed pause per entry would cap the store at a few hundred a second
            if (!lookup.exec()) {
                LogLine(Pane::Info,
                        QStringLiteral("警告：查询文章") + link + QStringLiteral("是否重复失败，处理下一篇"),
                        LogColour::Purple);
                ++failed;
                continue;
            }
            if (blankTitle || lookup.next())
                continue;
        }

        QSqlQuery insert(ctx.db);
        insert.prepare(insertSql);
        insert.bindValue(QStringLiteral(":planid"), plan.id);
        insert.bindValue(QStringLiteral(":cid"), plan.rulecj.value_or(0));
        insert.bindValue(QStringLiteral(":listlink"), file.listlink);
        insert.bindValue(QStringLiteral(":title"), title);
        insert.bindValue(QStringLiteral(":link"), link);
        insert.bindValue(QStringLiteral(":litpic"), items.thumbnails.at(i));
        insert.bindValue(QStringLiteral(":paras"),
                         i < items.itemData.size() ? items.itemData.at(i) : QString());
        insert.bindValue(QStringLiteral(":posttime"), FormatDateTime(ctx.clock.now()));
        if (hashMode) {
            insert.bindValue(QStringLiteral(":hashtitle"), hashTitle);
            insert.bindValue(QStringLiteral(":hashlink"), hashLink);
        }
        if (insert.exec()) {
            ++stored;
            report += QString::number(stored) + u'.' + link + QStringLiteral("\r\n");
        } else {
            const QString error = insert.lastError().text();
            LogLine(Pane::Analysis, QStringLiteral("警告：") + error, LogColour::Red);
            // The work log is where a failure must show; once per stage is enough to
            // name the cause, the count follows at the end.
            if (failed == 0)
                LogLine(Pane::Info, QStringLiteral("错误：文章入库失败：") + error, LogColour::Red);
            ++failed;
        }
    }
    if (inTransaction && !ctx.db.commit()) {
        LogLine(Pane::Info, QStringLiteral("错误：文章入库失败：") + ctx.db.lastError().text(),
                LogColour::Red);
        ctx.db.rollback();
        // Nothing of this stage was kept: the count and the report must not claim it was.
        failed += stored;
        stored = 0;
        report.clear();
    }
    if (stored > 0) {
        LogLine(Pane::Analysis, QStringLiteral(">>列表项更新结果："), LogColour::Blue);
        LogLine(Pane::Analysis, report);
        LogBlockEnd(Pane::Analysis);
    }
    LogLine(Pane::Info, QStringLiteral("状态：采集列表结束，入库数量：") + QString::number(stored),
            LogColour::Blue);
    if (failed > 0)
        LogLine(Pane::Info, QStringLiteral("错误：%1篇文章未能入库").arg(failed), LogColour::Red);
    return failed == 0;
}

} // namespace mossgrove

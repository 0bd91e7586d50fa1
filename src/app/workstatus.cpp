/*
 * Prints a read-only report of a store's per-plan publishing work to the console. PrintWorkStatus
 * checks the address, opens the store and reads every plan's counts, unknown-outcome articles and
 * claims through ReadPlanWork. It prints one summary line per plan, followed by indented lines for
 * each unknown article and each claim. Any failure is printed as an error and returns false before
 * the report starts.
 */
#include "workstatus.h"

#include "console.h"
#include "storage/database.h"
#include "storage/sharedwork.h"
#include "storage/storeaddress.h"

#include <QFileInfo>

namespace mossgrove {

bool PrintWorkStatus(const QString& storeAddress)
{
    // A local address must name an existing file; server addresses skip this check.
    if (!IsServerAddress(storeAddress) && !QFileInfo(storeAddress).isFile()) {
        PrintError(QStringLiteral("错误：未找到数据库 %1").arg(storeAddress));
        return false;
    }
    Database db(QStringLiteral("mossgrove-status"));
    QString error;
    if (!db.open(storeAddress, &error)) {
        PrintError(QStringLiteral("错误：%1").arg(error));
        return false;
    }
    const QList<PlanWork> plans = ReadPlanWork(db.handle(), &error);
    // ReadPlanWork reports failure through error alone; with no plans and no error, only the store
    // line is printed.
    if (!error.isEmpty()) {
        PrintError(QStringLiteral("错误：读取方案失败：") + error);
        return false;
    }
    PrintLine(QStringLiteral("数据库：%1").arg(DisplayAddress(storeAddress)));
    for (const PlanWork& plan : plans) {
        PrintLine(QStringLiteral(
                      "方案 %1 %2：待处理 %3 篇，处理中 %4 篇，已发布 %5 篇，失败 %6 篇，发布结果未知 %7 篇")
                      .arg(plan.planId)
                      .arg(TerminalSafeText(plan.name))
                      .arg(plan.waiting)
                      .arg(plan.claimed)
                      .arg(plan.published)
                      .arg(plan.failed)
                      .arg(plan.unknown));
        // Each needs a person: the target may or may not have it.
        for (const PlanWork::Article& article : plan.unknownArticles)
            PrintLine(QStringLiteral("  文章 %1：发布结果未知，请到目标网站核实：%2")
                          .arg(article.id)
                          .arg(TerminalSafeText(article.title)));
        for (const PlanWork::Claim& claim : plan.claims) {
            // The three-argument arg fills %2, %3 and %4 in one pass, so a holder text containing
            // "%3" is not substituted again.
            PrintLine(QStringLiteral("  文章 %1：%2 自 %3 起处理%4")
                          .arg(claim.articleId)
                          .arg(TerminalSafeText(claim.holder), claim.since,
                               claim.expired ? QStringLiteral("（已超时，待其他进程接手）") : QString()));
        }
    }
    return true;
}

} // namespace mossgrove

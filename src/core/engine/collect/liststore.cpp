#include "engine/collect/liststore.h"

#include "base/log.h"
#include "engine/collect/liststage.h"
#include "engine/enginecontext.h"
#include "rules/bytetext.h"
#include "rules/codecs.h"
#include "rules/eventpump.h"
#include "storage/database.h"
#include "storage/dialect.h"
#include "storage/listrows.h"
#include "storage/sharedwork.h"
#include "storage/statements.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace mossgrove {

namespace {

void saveRotation(EngineContext& ctx, TRDataFile& file, QSqlQuery& savepoint, bool entryScopes)
{
    EntrySavepoint scope(savepoint, entryScopes);
    if (SaveListRotation(ctx, file))
        return;
    scope.fail();
    LogLine(Pane::Info, QStringLiteral("警告：列表网址的步进未能保存"), LogColour::Purple);
}

// Each usable entry's texts as the look-up compares them and the insert stores them, made
// once for the page: the title with its blanks normalised, and what the look-up binds (the
// link and title, or in hash mode their hashes, which the insert stores too).
struct EntryKeys
{
    QStringList titles;
    QStringList lookupLinks;
    QStringList lookupTitles;
};

EntryKeys entryKeys(const ListItems& items, bool hashMode)
{
    const qsizetype n = std::min({items.links.size(), items.titles.size(), items.thumbnails.size()});
    EntryKeys keys;
    keys.titles.reserve(n);
    keys.lookupLinks.reserve(n);
    keys.lookupTitles.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QString title = NormalizeBlanks(items.titles.at(i));
        keys.titles.append(title);
        keys.lookupLinks.append(hashMode ? HashText(items.links.at(i)) : items.links.at(i));
        keys.lookupTitles.append(hashMode ? HashText(title) : title);
    }
    return keys;
}

// The page's entries checked against a server store together before the page is walked:
// on a page read again most entries are stored already, and on a new page most are new,
// and each look-up of its own is a round trip. Indexed like the page's entries; empty when
// the statement failed, and then every entry is looked up on its own as before.
QList<EntryState> checkOnServer(EngineContext& ctx, const TRDataPlan& plan, const EntryKeys& keys,
                                bool hashMode, QSqlQuery& savepoint)
{
    QList<EntryState> states;
    EntrySavepoint scope(savepoint, true);
    if (!FindStoredEntries(ctx.db, plan.chkmode, hashMode, plan.selfchk, ctx.run.currentPlanId.toLongLong(),
                           keys.lookupLinks, keys.lookupTitles, &states, nullptr)) {
        scope.fail();
        return {};
    }
    return states;
}

} // namespace

bool DuplicateCheckNeedsTitle(int chkmode)
{
    return chkmode >= 0 && chkmode <= 2;
}

bool StoreListItems(EngineContext& ctx, TRDataFile& file, const TRDataPlan& plan, const ListItems& items)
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
    const QString lookupSql = DuplicateLookupSql(plan.chkmode, hashMode, plan.selfchk);
    const QString insertSql = NewEntrySql(hashMode);

    // One look-up and one insert statement for the whole page: preparing them per entry
    // cost more than running them. Values that are the same for every entry are bound
    // once; a prepared query keeps its bound values from one run to the next.
    static const QString kPlanId = QStringLiteral(":planid"), kCid = QStringLiteral(":cid"),
                         kListLink = QStringLiteral(":listlink"), kTitle = QStringLiteral(":title"),
                         kHashTitle = QStringLiteral(":hashtitle"), kLink = QStringLiteral(":link"),
                         kHashLink = QStringLiteral(":hashlink"), kLitpic = QStringLiteral(":litpic"),
                         kParas = QStringLiteral(":paras"), kPostTime = QStringLiteral(":posttime");
    SqlStatement lookup(ctx.db);
    const bool lookupReady = !condition.isEmpty() && lookup.prepare(lookupSql);
    const bool lookupLink = lookupSql.contains(kLink);
    const bool lookupTitle = lookupSql.contains(kTitle);
    if (lookupReady && plan.selfchk)
        lookup.bindValue(kPlanId, ctx.run.currentPlanId.toLongLong());
    SqlStatement insert(ctx.db);
    const bool insertReady = insert.prepare(insertSql);
    if (insertReady) {
        insert.bindValue(kPlanId, plan.id);
        insert.bindValue(kCid, plan.rulecj.value_or(0));
        insert.bindValue(kListLink, file.listlink);
    }

    // Formatting the time is dearer than storing a row: the text is renewed when the
    // clock has moved on by a tenth of a second, well within its one-second resolution.
    QString postTime = FormatDateTime(ctx.clock.now());
    qint64 postTimeTicks = ctx.clock.ticks();

    int stored = 0;
    int failed = 0;
    QString report;
    EventPump pump;
    const bool inTransaction = ctx.db.transaction();
    // On a shared store the look-up and the insert must not interleave with another
    // process storing the same entries, and one refused row must not end the whole
    // transaction (the server refuses every statement after an error until a rollback).
    const bool server = SqlDialect::of(ctx.db).isServer();
    if (inTransaction) {
        QString error;
        if (!LockStoreForDuplicateCheck(ctx.db, plan.id, plan.selfchk, &error))
            LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Purple);
    }
    QSqlQuery savepoint(ctx.db);
    const bool entryScopes = server && inTransaction;
    const EntryKeys keys = entryKeys(items, hashMode);
    const QList<EntryState> checked = entryScopes && lookupReady
                                          ? checkOnServer(ctx, plan, keys, hashMode, savepoint)
                                          : QList<EntryState>();
    // One entry: looked up, then stored. With its own savepoint when ownScope; quiet when
    // a failure only ends the group the entry is part of (the group is then stored again
    // entry by entry, which reports the failure).
    enum class Outcome
    {
        Skipped,
        Stored,
        Failed
    };
    // In a group on a server, new entries that need no look-up wait here and go in with
    // one statement: before the next look-up (which must see them) and at the group's end.
    QList<NewListEntry> pending;
    // A failure is reported by the group's entry-by-entry pass, not here.
    const auto flushPending = [&] {
        const bool ok = StoreNewEntries(ctx.db, hashMode, plan.id, plan.rulecj.value_or(0), file.listlink,
                                        pending, nullptr);
        pending.clear();
        return ok;
    };
    const auto storeEntry = [&](qsizetype i, bool ownScope, bool quiet) {
        const EntryState state = i < checked.size() ? checked.at(i) : EntryState::Unknown;
        if (state == EntryState::Stored)
            return Outcome::Skipped;
        const QString& link = items.links.at(i);
        const QString& title = keys.titles.at(i);
        EntrySavepoint entry(savepoint, ownScope);

        if (!condition.isEmpty()) {
            const bool blankTitle = title.trimmed().isEmpty();
            if (blankTitle && plan.chkmode != 0)
                return Outcome::Skipped;
            bool found = false;
            bool ran = lookupReady;
            if (ran && state != EntryState::New && !pending.isEmpty() && !flushPending()) {
                entry.fail();
                return Outcome::Failed; // quiet: only a group keeps entries waiting
            }
            if (ran && state != EntryState::New) {
                if (lookupLink)
                    lookup.bindValue(kLink, keys.lookupLinks.at(i));
                if (lookupTitle)
                    lookup.bindValue(kTitle, keys.lookupTitles.at(i));
                ran = lookup.exec();
                found = ran && lookup.next();
                lookup.finish();
            }
            if (!ran) {
                entry.fail();
                if (!quiet) {
                    LogLine(Pane::Info,
                            QStringLiteral("警告：查询文章") + link +
                                QStringLiteral("是否重复失败，处理下一篇"),
                            LogColour::Purple);
                    ++failed;
                }
                return Outcome::Failed;
            }
            if (blankTitle || found)
                return Outcome::Skipped;
        }

        if (ctx.clock.ticks() - postTimeTicks >= 100) {
            postTime = FormatDateTime(ctx.clock.now());
            postTimeTicks = ctx.clock.ticks();
        }
        const QString& hashTitle = hashMode ? keys.lookupTitles.at(i) : QString();
        const QString& hashLink = hashMode ? keys.lookupLinks.at(i) : QString();
        const QString& paras = i < items.itemData.size() ? items.itemData.at(i) : QString();
        const auto storedOne = [&] {
            ++stored;
            report += QString::number(stored) + u'.' + link + QStringLiteral("\r\n");
            return Outcome::Stored;
        };
        if (quiet && state == EntryState::New && insertReady) {
            pending.append({title, hashTitle, link, hashLink, items.thumbnails.at(i), paras, postTime});
            return storedOne();
        }
        insert.bindValue(kTitle, title);
        insert.bindValue(kLink, link);
        if (hashMode) {
            insert.bindValue(kHashTitle, hashTitle);
            insert.bindValue(kHashLink, hashLink);
        }
        insert.bindValue(kLitpic, items.thumbnails.at(i));
        insert.bindValue(kParas, paras);
        insert.bindValue(kPostTime, postTime);
        if (insertReady && insert.exec())
            return storedOne();
        entry.fail();
        if (!quiet) {
            const QString error = insert.lastError().text();
            LogLine(Pane::Analysis, QStringLiteral("警告：") + error, LogColour::Red);
            // The work log is where a failure must show; once per stage is enough to
            // name the cause, the count follows at the end.
            if (failed == 0)
                LogLine(Pane::Info, QStringLiteral("错误：文章入库失败：") + error, LogColour::Red);
            ++failed;
        }
        return Outcome::Failed;
    };
    const auto stopHere = [&] {
        // Rows stored so far are genuine new articles: keep them, but never leave the
        // transaction open.
        if (inTransaction) {
            saveRotation(ctx, file, savepoint, entryScopes);
            if (!ctx.db.commit())
                ctx.db.rollback();
        }
        LogLine(Pane::Info, QStringLiteral("状态：操作停止"));
        return false;
    };

    // On a server every statement is a round trip: new entries are stored in groups, each
    // under one savepoint, instead of a savepoint and its release for every entry. A group
    // in which anything fails is undone and stored again entry by entry, as before.
    const qsizetype groupSize = entryScopes ? 64 : 1;
    for (qsizetype i = items.links.size() - 1; i >= 0;) {
        const qsizetype end = std::max<qsizetype>(-1, i - groupSize);
        const int storedBefore = stored;
        const qsizetype reportBefore = report.size();
        if (entryScopes)
            savepoint.exec(QStringLiteral("SAVEPOINT entrygroup"));
        bool groupFailed = false;
        for (qsizetype j = i; j > end && !groupFailed; --j) {
            if (j >= keys.titles.size())
                continue;
            pump.tick();
            if (ctx.run.stop) {
                // What the group stored so far is kept, as an entry stored alone would be.
                if (!pending.isEmpty() && !flushPending())
                    savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT entrygroup"));
                return stopHere();
            }
            groupFailed = storeEntry(j, false, entryScopes) == Outcome::Failed && entryScopes;
        }
        if (!groupFailed && !pending.isEmpty())
            groupFailed = !flushPending();
        pending.clear();
        if (entryScopes && groupFailed) {
            savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT entrygroup"));
            savepoint.exec(QStringLiteral("RELEASE SAVEPOINT entrygroup"));
            stored = storedBefore;
            report.truncate(reportBefore);
            for (qsizetype j = i; j > end; --j) {
                if (j >= keys.titles.size())
                    continue;
                pump.tick();
                if (ctx.run.stop)
                    return stopHere();
                storeEntry(j, true, false);
            }
        } else if (entryScopes) {
            savepoint.exec(QStringLiteral("RELEASE SAVEPOINT entrygroup"));
        }
        i = end;
    }
    if (inTransaction)
        saveRotation(ctx, file, savepoint, entryScopes);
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

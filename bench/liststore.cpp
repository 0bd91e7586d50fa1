// The article store: new list entries stored into a list table that already holds a
// million rows, with the duplicate check by link and title (chkmode 2), the way a list
// stage stores them (batches of one list page, here 1,000 entries).
//
//   bench_liststore [--existing N] [--items M] [--budget SECONDS] [--db PATH]
//
// The first and the last 10,000 of the M new entries are stored by the engine's
// StoreListItems and timed; the entries in between are written straight to the table
// (the same rows), so the last window meets the table the full run would leave. Each
// window stops early once it has used its time budget; its rate is then the rate of
// what it stored. The write-ahead log is checkpointed after each fill, so that neither
// window pays for copying the setup's rows into the file. For comparison the same
// lookups and inserts are then run by a plain loop in this harness, without the
// engine's pauses, with and without an index on the
// hash columns, so the figures show where the time goes.

#include "engine/collect/liststore.h"

#include "base/clock.h"
#include "base/runstate.h"
#include "benchsupport.h"
#include "engine/enginecontext.h"
#include "rules/bytetext.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

using namespace mossgrove;
using namespace mossgrove::bench;

namespace {

// Entry i (new entries 0..M-1, the existing rows and the plain loops' entries from M on)
// is named after an eight-digit number: the existing rows take the even numbers, the new
// entries the odd ones among them, so every window's entries sit between existing rows
// in the same way. With the entry numbers themselves the first window's (0..9,999, one
// to four digits) spread over the whole title and link indexes while the last window's
// (90,000..99,999) shared one region of them, and last/first measured that difference
// rather than the table's growth.
qint64 gNewEntries = 0; // M

qint64 NumberOf(qint64 i)
{
    return 10000000 + (i < gNewEntries ? 2 * i + 1 : 2 * (i - gNewEntries));
}

QString LinkOf(qint64 i)
{
    const qint64 n = NumberOf(i);
    return QStringLiteral("http://127.0.0.1:8080/garden/%1/art_%2.htm").arg(n % 977).arg(n);
}
QString TitleOf(qint64 i)
{
    return QStringLiteral("苔藓与盆栽的养护方法 第%1篇").arg(NumberOf(i));
}

// Copies the write-ahead log into the database file and empties it, as SQLite does on its
// own once the log is long: after a fill of 100,000 rows in one transaction the log holds
// most of the table's index pages, and the first commit of a timed window would otherwise
// pay for copying the fill back.
void Settle(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// Writes rows [from, to) straight to the table, in one transaction.
void Fill(QSqlDatabase db, qint64 from, qint64 to, int planId)
{
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO list(planid,cid,listlink,title,hashtitle,link,hashlink,litpic,paras,"
        "chkflag,actionflag,posttime,postflag,errflag) VALUES(?,1,'http://127.0.0.1:8080/list.htm',"
        "?,?,?,?,'','',0,1,'2026-12-01 08:00:00',1,0)"));
    for (qint64 i = from; i < to; ++i) {
        const QString link = LinkOf(i), title = TitleOf(i);
        q.bindValue(0, planId);
        q.bindValue(1, title);
        q.bindValue(2, HashText(title));
        q.bindValue(3, link);
        q.bindValue(4, HashText(link));
        q.exec();
    }
    db.commit();
}

ListItems Batch(qint64 from, qint64 to)
{
    ListItems items;
    // A list page names its newest entry first; the store walks it from the end.
    for (qint64 i = to - 1; i >= from; --i) {
        items.links << LinkOf(i);
        items.titles << TitleOf(i);
        items.thumbnails << QString();
        items.itemData << QString();
    }
    return items;
}

struct Window
{
    qint64 stored = 0;
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of this process over the window
    double rate() const { return seconds > 0 ? double(stored) / seconds : 0; }
    // Entries per second of processor time: on a loaded machine the wall-clock rate
    // drops with the load, this one much less.
    double cpuRate() const { return cpuSeconds > 0 ? double(stored) / cpuSeconds : 0; }
};

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

qint64 RowCount(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT count(*) FROM list")) && q.next() ? q.value(0).toLongLong() : -1;
}

// Stores [from, from+count) with the engine, 1,000 at a time, within the budget.
Window EngineWindow(EngineContext& ctx, const TRDataPlan& plan, qint64 from, qint64 count, double budget)
{
    TRDataFile file;
    file.listlink = QStringLiteral("http://127.0.0.1:8080/list.htm");
    Window w;
    const qint64 before = RowCount(ctx.db);
    const auto start = Steady::now();
    const double cpu = CpuSeconds();
    for (qint64 at = from; at < from + count; at += 1000) {
        const ListItems items = Batch(at, std::min(at + 1000, from + count));
        ctx.run.stop = false;
        StoreListItems(ctx, file, plan, items);
        w.seconds = Seconds(Steady::now() - start);
        if (w.seconds > budget)
            break;
    }
    w.cpuSeconds = CpuSeconds() - cpu;
    w.stored = RowCount(ctx.db) - before;
    return w;
}

// The same lookup and insert per entry as the engine's store, in a plain loop.
Window PlainWindow(QSqlDatabase db, qint64 from, qint64 count, int planId, double budget = 1e9)
{
    Window w;
    const auto start = Steady::now();
    const double cpu = CpuSeconds();
    db.transaction();
    QSqlQuery lookup(db), insert(db);
    lookup.prepare(QStringLiteral("SELECT id FROM list WHERE hashlink =? and hashtitle =? LIMIT 1"));
    insert.prepare(
        QStringLiteral("INSERT INTO list(planid,cid,listlink,title,hashtitle,link,hashlink,litpic,paras,"
                       "chkflag,actionflag,posttime,postflag,errflag) VALUES(?,1,'http://127.0.0.1:8080/"
                       "list.htm',?,?,?,?,'','',0,0,'2026-12-12 08:00:00',0,0)"));
    for (qint64 i = from; i < from + count; ++i) {
        const QString link = LinkOf(i), title = TitleOf(i);
        const QString hl = HashText(link), ht = HashText(title);
        lookup.bindValue(0, hl);
        lookup.bindValue(1, ht);
        lookup.exec();
        if (lookup.next())
            continue;
        lookup.finish();
        insert.bindValue(0, planId);
        insert.bindValue(1, title);
        insert.bindValue(2, ht);
        insert.bindValue(3, link);
        insert.bindValue(4, hl);
        if (insert.exec())
            ++w.stored;
        if ((i & 15) == 0 && Seconds(Steady::now() - start) > budget)
            break;
    }
    db.commit();
    w.seconds = Seconds(Steady::now() - start);
    w.cpuSeconds = CpuSeconds() - cpu;
    return w;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows when stdout is a file too
    qint64 existing = 1000000, count = 100000;
    double budget = 60;
    QString dbPath;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--existing") && i + 1 < argc)
            existing = std::max<qint64>(0, std::atoll(argv[++i]));
        else if (!std::strcmp(argv[i], "--items") && i + 1 < argc)
            count = std::max<qint64>(20000, std::atoll(argv[++i]));
        else if (!std::strcmp(argv[i], "--budget") && i + 1 < argc)
            budget = std::max(1.0, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            dbPath = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(
                stderr, "usage: bench_liststore [--existing N] [--items M] [--budget SECONDS] [--db PATH]\n");
            return 2;
        }
    }
    gNewEntries = count;
    QTemporaryDir dir;
    if (dbPath.isEmpty())
        dbPath = QDir(dir.path()).filePath(QStringLiteral("mv.mdb"));
    QFile::remove(dbPath);
    QString error;
    if (!CreateDeliveredDatabase(dbPath, &error)) {
        std::fprintf(stderr, "creating the database: %s\n", qPrintable(error));
        return 1;
    }
    Database database(QStringLiteral("bench"));
    if (!database.open(dbPath, &error)) {
        std::fprintf(stderr, "opening the database: %s\n", qPrintable(error));
        return 1;
    }
    QSqlDatabase db = database.handle();
    const int planId = 1;
    std::printf("bench_liststore: %lld existing rows, %lld new entries, %.0f s budget per window, load %s\n",
                static_cast<long long>(existing), static_cast<long long>(count), budget,
                LoadAverage().c_str());
    auto start = Steady::now();
    // Existing rows get numbers from count up, new entries 0..count-1: no new entry is a
    // duplicate, and every lookup has to search the whole table.
    for (qint64 at = 0; at < existing; at += 100000)
        Fill(db, count + at, count + std::min(existing, at + 100000), planId);
    Settle(db);
    std::printf("filled %lld rows in %.1f s\n", static_cast<long long>(RowCount(db)),
                Seconds(Steady::now() - start));

    ProgramSettings settings;
    LoadBaseSettings(db, settings);
    PrepareLocalSettings(db, settings, dir.path());
    RunState run;
    run.stop = false;
    run.currentPlanId = QString::number(planId);
    EngineContext ctx{db, settings, run, SystemClock(), dir.path()};
    TRDataPlan plan;
    plan.loaded = true;
    plan.id = planId;
    plan.rulecj = 1;
    plan.chkmode = 2;
    plan.selfchk = false;
    std::printf("engine store: duplicate check on the %s columns\n",
                settings.listHasHashColumns ? "hash" : "link/title");

    const qint64 window = 10000;
    const Window first = EngineWindow(ctx, plan, 0, window, budget);
    std::printf("engine, first %lld: %lld stored in %.2f s = %.1f items/s (%.1f per CPU second)\n",
                static_cast<long long>(window), static_cast<long long>(first.stored), first.seconds,
                first.rate(), first.cpuRate());
    std::fflush(stdout);
    start = Steady::now();
    Fill(db, first.stored, count - window, planId);
    Settle(db);
    std::printf("entries %lld..%lld written straight in %.1f s\n", static_cast<long long>(first.stored),
                static_cast<long long>(count - window), Seconds(Steady::now() - start));
    const Window last = EngineWindow(ctx, plan, count - window, window, budget);
    std::printf("engine, last %lld: %lld stored in %.2f s = %.1f items/s (%.1f per CPU second)\n",
                static_cast<long long>(window), static_cast<long long>(last.stored), last.seconds,
                last.rate(), last.cpuRate());
    std::printf("engine: last/first = %.2f (goal: 0.8 to 1.25); rate %.1f items/s (goal >= 10000)\n",
                first.rate() > 0 ? last.rate() / first.rate() : 0, std::min(first.rate(), last.rate()));
    std::fflush(stdout);

    // Where the time goes: the same statements without the engine's pauses, first as the
    // delivered schema stands, then with the hash columns indexed.
    const qint64 base = count + existing;
    const Window plain = PlainWindow(db, base, window, planId, budget / 4);
    std::printf("plain loop, delivered indexes: %.1f items/s (%.1f per CPU second; %lld entries)\n",
                plain.rate(), plain.cpuRate(), static_cast<long long>(plain.stored));
    if (plain.cpuRate() > 0)
        std::printf("engine / plain loop per CPU second: first %.2f, last %.2f\n",
                    first.cpuRate() / plain.cpuRate(), last.cpuRate() / plain.cpuRate());
    start = Steady::now();
    Exec(db, QStringLiteral("CREATE INDEX bench_ihash ON list (hashlink, hashtitle)"));
    std::printf("index on (hashlink, hashtitle) built in %.1f s\n", Seconds(Steady::now() - start));
    const Window indexedFirst = PlainWindow(db, base + 1000, window, planId);
    const Window indexedLast = PlainWindow(db, base + 1000 + count - window, window, planId);
    std::printf("plain loop, hash index: first %lld %.1f items/s, last %lld %.1f items/s, last/first %.2f\n",
                static_cast<long long>(window), indexedFirst.rate(), static_cast<long long>(window),
                indexedLast.rate(), indexedFirst.rate() > 0 ? indexedLast.rate() / indexedFirst.rate() : 0);
    const Window engineIndexed = EngineWindow(ctx, plan, base + 1000 + count, window, budget / 2);
    std::printf("engine, hash index: %lld stored in %.2f s = %.1f items/s\n",
                static_cast<long long>(engineIndexed.stored), engineIndexed.seconds, engineIndexed.rate());
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}

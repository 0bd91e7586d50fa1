// The main window over a big plan: a program folder whose store holds N unprocessed
// articles in one plan, against one whose plan holds none.
//
//   bench_worklist [--articles N] [--program PATH]... [--no-program] [--keep]
//
// Two kinds of measurement, each in a process of its own so that resident memory is the
// window's and not the setup's:
// - this program itself (--measure, run as a child) builds the real main window
//   offscreen on each folder and times opening it (store opened, window built, shown and
//   painted), then, on the big folder, selecting the plan, scrolling to the last row,
//   jumping to the middle, reading the list again as the run does after every article,
//   and reading it again after 1,000 articles were processed; it checks that the last
//   and the middle rows show the right article;
// - each GUI program given (by default the one built with this benchmark; --program
//   adds another, e.g. an older build) is started on both folders with --screenshot and
//   timed from its start to its end, less the screenshot's delay, with its peak memory.
// Every figure is set against the empty folder's in the same run.

#include "main/worklist.h"

#include "benchsupport.h"
#include "main/frm_work.h"
#include "main/plantree.h"
#include "main/worklistmodel.h"
#include "rules/bytetext.h"
#include "run/session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstring>
#include <malloc.h>
#include <map>
#include <sstream>

using namespace mossgrove;
using namespace mossgrove::bench;

namespace {

QString TitleOf(qint64 i)
{
    return QStringLiteral("苔藓与盆栽的养护方法 第%1篇").arg(10000000 + i);
}

QString LinkOf(qint64 i)
{
    return QStringLiteral("http://127.0.0.1:8080/garden/%1/art_%2.htm").arg(i % 977).arg(10000000 + i);
}

// Writes N unprocessed articles of the plan straight to the table, in transactions of
// 100,000 rows, with the hash columns as the list stage fills them.
void Fill(QSqlDatabase db, qint64 n, int planId)
{
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO list(planid,cid,listlink,title,hashtitle,link,hashlink,litpic,paras,"
                       "chkflag,actionflag,postflag,errflag) "
                       "VALUES(?,1,'http://127.0.0.1:8080/list.htm',?,?,?,?,'','',0,0,0,0)"));
    for (qint64 at = 0; at < n; at += 100000) {
        db.transaction();
        for (qint64 i = at; i < std::min(n, at + 100000); ++i) {
            const QString title = TitleOf(i), link = LinkOf(i);
            q.bindValue(0, planId);
            q.bindValue(1, title);
            q.bindValue(2, HashText(title));
            q.bindValue(3, link);
            q.bindValue(4, HashText(link));
            q.exec();
        }
        db.commit();
    }
    Exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// A fresh program folder with the benchmark plan and n unprocessed articles in it.
bool MakeFolder(const QString& folder, qint64 n, const LoopbackSite& site, int* planId)
{
    QString error;
    const QString path = QDir(folder).filePath(QStringLiteral("mv.mdb"));
    if (!CreateDeliveredDatabase(path, &error)) {
        std::fprintf(stderr, "creating the database: %s\n", qPrintable(error));
        return false;
    }
    Database db(QStringLiteral("bench-setup"));
    if (!db.open(path, &error)) {
        std::fprintf(stderr, "opening the database: %s\n", qPrintable(error));
        return false;
    }
    *planId = CreateSitePlan(db.handle(), folder, site, site);
    Fill(db.handle(), n, *planId);
    return *planId > 0;
}

// Lets the window handle everything pending and paint the grid.
void Settle(TFrm_work& window)
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    window.workList()->viewport()->repaint();
}

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double PeakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// The shown title of the grid's row, as a cell shows it.
QString GridTitle(TFrm_work& window, int row)
{
    const WorkListModel& model = *window.workModel();
    return model.data(model.index(row, WorkListModel::Title)).toString();
}

// The child: the real main window on one folder. Prints key value lines.
int Measure(const QString& folder, qint64 n, const QString& planId)
{
    QElapsedTimer t;
    t.start();
    AppSession session(folder, QCoreApplication::arguments());
    QString error;
    if (!session.open(&error)) {
        std::fprintf(stderr, "opening the program folder: %s\n", qPrintable(error));
        return 1;
    }
    const double storeMs = Ms(t);
    TFrm_work window(session);
    const double builtMs = Ms(t);
    window.resize(1000, 700);
    window.show();
    Settle(window);
    std::printf("open_ms %.1f\n", Ms(t));
    std::printf("store_ms %.1f\nbuild_ms %.1f\n", storeMs, builtMs - storeMs);
    std::printf("rows %d\n", window.workModel()->rowCount());
    std::printf("rss_open_mib %.1f\n", ResidentMiB(getpid()));
    {
        // How much of that is the store's page cache (the connection keeps up to 32 MiB of
        // pages): released here only to say so, then filled again by what follows.
        QSqlQuery shrink(session.db());
        shrink.exec(QStringLiteral("PRAGMA shrink_memory"));
        malloc_trim(0);
        std::printf("rss_nocache_mib %.1f\n", ResidentMiB(getpid()));
    }
    if (n > 0) {
        WorkList& list = *window.workList();
        bool right = true;
        t.restart();
        window.planTree()->setCurrentItem(window.planTree()->planItem(planId));
        Settle(window);
        std::printf("select_ms %.1f\n", Ms(t));
        right = right && window.workModel()->rowCount() == n && window.workModel()->planId() == planId;

        t.restart();
        list.scrollToBottom();
        Settle(window);
        std::printf("end_ms %.1f\n", Ms(t));
        const int last = int(n) - 1;
        right = right && list.rowAt(list.viewport()->height() - 2) == last &&
                GridTitle(window, last) == TitleOf(last);

        t.restart();
        list.scrollTo(window.workModel()->index(int(n / 2), WorkListModel::Title),
                      QAbstractItemView::PositionAtCenter);
        Settle(window);
        std::printf("middle_ms %.1f\n", Ms(t));
        right = right && GridTitle(window, int(n / 2)) == TitleOf(n / 2);

        // Read again as the run does after each article, the grid still at the middle.
        t.restart();
        window.refreshWorkList(planId);
        Settle(window);
        std::printf("refresh_ms %.1f\n", Ms(t));

        // 1,000 articles processed, then read again.
        Exec(session.db(), QStringLiteral("UPDATE list SET actionflag=1 WHERE id IN "
                                          "(SELECT id FROM list WHERE actionflag=0 ORDER BY id LIMIT 1000)"));
        t.restart();
        window.refreshWorkList(planId);
        list.scrollToBottom();
        Settle(window);
        std::printf("processed_ms %.1f\n", Ms(t));
        right = right && window.workModel()->rowCount() == n - 1000 &&
                GridTitle(window, int(n) - 1001) == TitleOf(n - 1) && GridTitle(window, 0) == TitleOf(1000);
        std::printf("right %d\n", right ? 1 : 0);
    }
    std::printf("rss_end_mib %.1f\n", ResidentMiB(getpid()));
    if (n > 0)
        Exec(session.db(), QStringLiteral("UPDATE list SET actionflag=0 WHERE actionflag=1"));
    std::printf("peak_mib %.1f\n", PeakMiB());
    std::fflush(stdout);
    window.hide();
    return 0;
}

std::map<std::string, double> ReadFigures(const std::string& path)
{
    std::map<std::string, double> out;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string key;
        double value = 0;
        if (s >> key >> value)
            out[key] = value;
    }
    return out;
}

struct ProgramRun
{
    double seconds = -1;
    double peakMiB = 0;
};

// A GUI program on a folder: started offscreen, it grabs its window after a second and ends.
ProgramRun RunProgram(const std::string& program, const QString& folder)
{
    const std::string shot = QDir(folder).filePath(QStringLiteral("shot.png")).toStdString();
    const auto start = Steady::now();
    Child child({program, "--folder", folder.toStdString(), "--screenshot", shot, "--screenshot-after", "1"},
                QDir(folder).filePath(QStringLiteral("program.log")).toStdString(),
                {"QT_QPA_PLATFORM=offscreen"});
    ProgramRun run;
    if (child.wait(600) != 0 || !QFile::exists(QString::fromStdString(shot))) {
        std::fprintf(stderr, "%s on %s failed\n", program.c_str(), qPrintable(folder));
        return run;
    }
    QFile::remove(QString::fromStdString(shot));
    run.seconds = Seconds(Steady::now() - start) - 1.0;
    run.peakMiB = child.peakMiB();
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    qint64 n = 1000000;
    std::vector<std::string> programs;
#ifdef MOSSGROVE_GUI_PATH
    programs.emplace_back(MOSSGROVE_GUI_PATH);
#endif
    bool keep = false;
    QString measureFolder, measurePlan;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--articles") && i + 1 < argc)
            n = std::max<qint64>(2000, std::atoll(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            programs.emplace_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-program"))
            programs.clear();
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--measure") && i + 2 < argc) {
            measureFolder = QString::fromLocal8Bit(argv[++i]);
            measurePlan = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(
                stderr, "usage: bench_worklist [--articles N] [--program PATH]... [--no-program] [--keep]\n");
            return 2;
        }
    }
    if (!measureFolder.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return Measure(measureFolder, n, measurePlan);
    }
    QCoreApplication app(argc, argv);
    std::printf("bench_worklist: %lld unprocessed articles, load %s\n", static_cast<long long>(n),
                LoadAverage().c_str());

    QTemporaryDir dir;
    dir.setAutoRemove(!keep);
    const QString empty = QDir(dir.path()).filePath(QStringLiteral("empty"));
    const QString big = QDir(dir.path()).filePath(QStringLiteral("big"));
    QDir().mkpath(empty);
    QDir().mkpath(big);
    LoopbackSite site;
    int emptyPlan = 0, bigPlan = 0;
    auto start = Steady::now();
    if (!MakeFolder(empty, 0, site, &emptyPlan) || !MakeFolder(big, n, site, &bigPlan))
        return 1;
    std::printf("filled %lld rows in %.1f s%s\n", static_cast<long long>(n), Seconds(Steady::now() - start),
                keep ? qPrintable(QStringLiteral(" (kept in ") + dir.path() + u')') : "");

    // The real main window, in this program.
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::map<std::string, double> figures[2];
    const QString folders[2] = {empty, big};
    const int plans[2] = {emptyPlan, bigPlan};
    for (int k = 0; k < 2; ++k) {
        const std::string log = QDir(folders[k]).filePath(QStringLiteral("measure.log")).toStdString();
        Child child({self, "--articles", std::to_string(k ? n : 0), "--measure", folders[k].toStdString(),
                     std::to_string(plans[k])},
                    log);
        if (child.wait(600) != 0) {
            std::fprintf(stderr, "measuring on %s failed, see %s\n", qPrintable(folders[k]), log.c_str());
            return 1;
        }
        figures[k] = ReadFigures(log);
        figures[k]["peak"] = child.peakMiB();
    }
    const auto& e = figures[0];
    const auto& b = figures[1];
    std::printf("\nmain window in this program (real TFrm_work, offscreen):\n");
    std::printf("  %-44s %10s %10s\n", "", "empty", "big");
    std::printf("  %-44s %10.0f %10.0f\n", "rows shown", e.at("rows"), b.at("rows"));
    std::printf("  %-44s %10.1f %10.1f  (big - empty %.1f ms)\n", "open the window, ms", e.at("open_ms"),
                b.at("open_ms"), b.at("open_ms") - e.at("open_ms"));
    std::printf("  %-44s %10.1f %10.1f  (big - empty %.1f MiB)\n", "resident memory once open, MiB",
                e.at("rss_open_mib"), b.at("rss_open_mib"), b.at("rss_open_mib") - e.at("rss_open_mib"));
    std::printf("  %-44s %10.1f %10.1f  (big - empty %.1f MiB)\n",
                "  the same without the store's page cache, MiB", e.at("rss_nocache_mib"),
                b.at("rss_nocache_mib"), b.at("rss_nocache_mib") - e.at("rss_nocache_mib"));
    std::printf("  %-44s %10.1f %10.1f  (big - empty %.1f MiB)\n", "resident memory at the end, MiB",
                e.at("rss_end_mib"), b.at("rss_end_mib"), b.at("rss_end_mib") - e.at("rss_end_mib"));
    std::printf("  %-44s %10.1f %10.1f  (big - empty %.1f MiB)\n", "peak memory, MiB", e.at("peak"),
                b.at("peak"), b.at("peak") - e.at("peak"));
    for (const char* key : {"select_ms", "end_ms", "middle_ms", "refresh_ms", "processed_ms"}) {
        static const std::map<std::string, const char*> names{
            {"select_ms", "select the plan in the tree, ms"},
            {"end_ms", "scroll to the last row, ms"},
            {"middle_ms", "jump to the middle row, ms"},
            {"refresh_ms", "read again, grid at the middle, ms"},
            {"processed_ms", "1,000 processed: read again + to the end, ms"}};
        std::printf("  %-44s %10s %10.1f\n", names.at(key), "", b.at(key));
    }
    std::printf("  last, middle and first rows show the right article: %s\n",
                b.at("right") > 0 ? "yes" : "NO");
    std::printf("  goals: open < 1000 ms: %s; memory above the empty plan < 30 MiB: %s\n",
                b.at("open_ms") < 1000 ? "met" : "NOT met",
                b.at("rss_open_mib") - e.at("rss_open_mib") < 30 ? "met" : "NOT met");

    // Whole GUI programs, from start to end.
    for (const std::string& program : programs) {
        const ProgramRun a = RunProgram(program, empty);
        const ProgramRun z = RunProgram(program, big);
        std::printf("\n%s (start to screenshot and end, less the 1 s delay; peak memory):\n",
                    program.c_str());
        std::printf("  empty plan: %.2f s, %.1f MiB\n", a.seconds, a.peakMiB);
        std::printf("  big plan:   %.2f s, %.1f MiB  (big - empty: %.2f s, %.1f MiB)\n", z.seconds, z.peakMiB,
                    z.seconds - a.seconds, z.peakMiB - a.peakMiB);
    }
    std::printf("\nload after: %s\n", LoadAverage().c_str());
    return b.at("right") > 0 ? 0 : 1;
}

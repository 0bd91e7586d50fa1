// Several console processes sharing one plan of a PostgreSQL store: how much faster K
// `mossgrove-nox --drain` processes, each with its own program folder, empty a plan of N
// articles than one process does, when the source site answers each request late as a
// remote site would. Both runs happen in this one run, on fresh databases of one
// PostgreSQL server started for the occasion, against the same kind of loopback sites
// (tests/support/drainfarm): a source of N articles on one list page answering after
// --latency ms, and a target that counts the publications of each title and answers the
// duplicate check truthfully.
//
//   bench_multiprocess [--articles N] [--latency MS] [--workers K]
//
// Defaults: 2,000 articles, 50 ms, 4 processes. A run counts only when every title
// reached the target exactly once and every process ended with exit code 0.
//
// MOSSGROVE_BENCH_NOX names another mossgrove-nox to run as the workers (an older build).

#include "storage/database.h"
#include "support/drainfarm.h"
#include "support/pgserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Outcome
{
    bool ok = false;
    double wallSeconds = 0;    // from starting the processes to the last one's end
    double articleSeconds = 0; // from the first article page asked to the last publication
    double cpuSeconds = 0;     // of all the processes together
    int published = 0;         // titles on the target
    int duplicates = 0;        // publications beyond the first of a title
};

QString NoxPath()
{
    return qEnvironmentVariable("MOSSGROVE_BENCH_NOX", QStringLiteral(MOSSGROVE_NOX_PATH));
}

Outcome Drain(PostgresServer& server, int run, int workers, int articles, int latency)
{
    Outcome out;
    const QString database = QStringLiteral("drain%1").arg(run);
    if (!server.createDatabase(database)) {
        std::fprintf(stderr, "creating database %s: %s\n", qPrintable(database),
                     qPrintable(server.problem()));
        return out;
    }
    const QString url = server.url(database);
    QString error;
    if (!CreateStoreWithNox(NoxPath(), url, &error)) {
        std::fprintf(stderr, "mossgrove-nox --create-database: %s\n", qPrintable(error));
        return out;
    }
    ArticleSites sites(articles, latency);
    int plan = 0;
    {
        Database store(QStringLiteral("bench-%1").arg(run));
        if (!sites.ready() || !store.open(url, &error) ||
            (plan = CreateArticlePlan(store.handle(), sites, &error)) == 0) {
            std::fprintf(stderr, "preparing the plan: %s\n", qPrintable(error));
            return out;
        }
    }

    const double cpuBefore = ChildrenCpuSeconds();
    std::vector<std::unique_ptr<DrainWorker>> crew;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < workers; ++i) {
        crew.push_back(std::make_unique<DrainWorker>(NoxPath(), url, 600));
        if (!crew.back()->start(plan)) {
            std::fprintf(stderr, "mossgrove-nox did not start\n");
            return out;
        }
    }
    // Generous: ten times what one process would need at the source's pace alone.
    const qint64 limit = 120000 + qint64(articles) * latency * 10;
    bool ended = true;
    for (auto& w : crew)
        ended = w->waitFinished(int(std::max<qint64>(1000, limit - wall.elapsed()))) && ended;
    out.wallSeconds = double(wall.elapsed()) / 1000.0;
    out.cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    out.articleSeconds = double(sites.lastPublicationMs() - sites.firstArticleRequestMs()) / 1000.0;

    for (const auto& [title, times] : sites.publications()) {
        ++out.published;
        out.duplicates += int(times.size()) - 1;
    }
    out.ok = ended && out.published == articles && out.duplicates == 0;
    for (size_t i = 0; i < crew.size(); ++i) {
        if (crew[i]->exitCode() != 0) {
            out.ok = false;
            std::printf("  process %zu: exit %d, %d articles begun; folder kept: %s\n", i + 1,
                        crew[i]->exitCode(), crew[i]->articlesBegun(), qPrintable(crew[i]->folder()));
        }
    }
    if (!out.ok) {
        std::printf("  FAILED: %d of %d titles published, %d duplicate publications%s\n", out.published,
                    articles, out.duplicates, ended ? "" : ", processes killed at the time limit");
        // Keep the folders with their logs for a look.
        for (auto& w : crew)
            w->keepFolder();
    }
    return out;
}

void Report(const char* label, int workers, int articles, const Outcome& o)
{
    std::printf("%s: %d process%s, %d articles: whole drain %.1f s = %.1f articles/s; articles %.1f s = %.1f "
                "articles/s; %.2f ms CPU per article (load %s)%s\n",
                label, workers, workers == 1 ? "" : "es", articles, o.wallSeconds, articles / o.wallSeconds,
                o.articleSeconds, articles / o.articleSeconds, 1000.0 * o.cpuSeconds / articles,
                LoadAverage().c_str(), o.ok ? "" : "  [FAILED]");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int articles = 2000, latency = 50, workers = 4;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--articles") && i + 1 < argc)
            articles = std::max(10, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--latency") && i + 1 < argc)
            latency = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--workers") && i + 1 < argc)
            workers = std::max(2, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_multiprocess [--articles N] [--latency MS] [--workers K]\n");
            return 2;
        }
    }
    PostgresServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(server.problem()));
        return 1;
    }
    std::printf("bench_multiprocess: %d articles, source latency %d ms, 1 against %d processes, load average "
                "before: %s\n",
                articles, latency, workers, LoadAverage().c_str());
    const Outcome one = Drain(server, 1, 1, articles, latency);
    Report("one ", 1, articles, one);
    const Outcome many = Drain(server, 2, workers, articles, latency);
    Report("many", workers, articles, many);
    if (!one.ok || !many.ok) {
        std::printf("no ratio: a run failed\n");
        return 1;
    }
    std::printf("ratio %d/1: whole drain %.2f, articles alone %.2f  (goal >= 3.85 with 4 processes)\n",
                workers, one.wallSeconds / many.wallSeconds, one.articleSeconds / many.articleSeconds);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}

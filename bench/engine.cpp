// Engine throughput and memory: a loopback source site of N articles (each a list entry,
// one article page and one picture) and a loopback target, run three ways in one
// process, round after round:
//   engine  mossgrove-nox --drain: a list stage, then the article stages back to back as
//           "处理文章" runs them (no delays, no watermark)
//   scrapy  bench/scrapy_peer.py: the same list/article extraction, picture download,
//           duplicate check and form post, one request at a time
//   curl    libcurl fetching the list page, every article page and every picture, one at
//           a time on one connection: the floor no harvester can beat
//   floor   libcurl sending exactly the requests the engine sent in this round (list
//           page, then per article the page, the picture, the duplicate check and the
//           form post, with the engine's URLs and bodies), one at a time, each on a fresh
//           connection as the engine opens them: the fair floor for the engine
// Each is timed from its first request to its last answer, so process start-up is left
// out for all three. The engine's resident memory is sampled when the target receives
// the 1st, 100th, (N-100)th and Nth post; its peak comes from the kernel.
//
//   bench_engine [--articles N] [--rounds R] [--no-scrapy] [--latency MS] [--reuse]
//
// MOSSGROVE_BENCH_NOX names another mossgrove-nox to run as the engine (an older build,
// or a script that runs it under valgrind).
//
// --latency makes every answer of the source site wait MS milliseconds first, as a
// remote site's would; the target stays immediate. The default is 0.
//
// --reuse turns on "复用连接" in the plan's collection and publishing rules, so the
// engine keeps one connection per site; the fair floor then keeps them too.

#include "benchsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <map>
#include <memory>

using namespace mossgrove;
using namespace mossgrove::bench;

namespace {

const char* const kTopics[] = {"春季种植", "苔藓养护", "园艺工具", "庭园设计", "盆栽浇水",
                               "有机肥料", "花园故事", "多肉日记", "兰花品种", "微景观"};

struct Site
{
    std::string list;
    std::vector<std::string> articles;
    std::vector<std::string> pictures;
};

Site MakeSite(int n)
{
    Site site;
    std::string list = "<html><head><meta charset=\"utf-8\"><title>园艺杂志</title></head><body>\n"
                       "<div class=\"nav\"><a href=\"/\">首页</a></div>\n<ul>\n<!--list-->\n";
    for (int i = 1; i <= n; ++i) {
        const std::string title = std::string(kTopics[i % 10]) + "第" + std::to_string(i) + "篇";
        list += "<li><a href=\"/art/" + std::to_string(i) + ".htm\">" + title + "</a></li>\n";
        std::string body;
        for (int p = 0; p < 12; ++p)
            body += "<p>" + title + "：苔藓喜欢阴湿的环境，浇水要少量多次，盆土保持湿润而不积水。第" +
                    std::to_string(p + 1) + "段说明了养护的要点和常见的问题。</p>\n";
        site.articles.push_back(
            "<html><head><meta charset=\"utf-8\"><title>" + title +
            "</title></head><body>\n<div class=\"nav\"><a href=\"/\">首页</a> &gt; 文章</div>\n<h1>" + title +
            "</h1>\n<div class=\"meta\">2026-12-01 园艺杂志</div>\n<div id=\"content\">" +
            body.substr(0, body.size() / 2) + "<p><img src=\"/img/" + std::to_string(i) + ".bmp\"></p>\n" +
            body.substr(body.size() / 2) + "</div>\n<div class=\"foot\">版权所有</div></body></html>\n");
        const QByteArray bmp =
            MakeBmp(96, 64, static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 128);
        site.pictures.emplace_back(bmp.constData(), size_t(bmp.size()));
    }
    list += "<!--/list-->\n</ul></body></html>\n";
    site.list = std::move(list);
    return site;
}

int NumberIn(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return std::atoi(path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}

// What the target saw in one run, and the engine's memory at chosen posts.
struct Target
{
    std::mutex lock;
    int checks = 0;
    int posts = 0;
    int postsWithPicture = 0;
    pid_t watched = -1;
    int articles = 0;
    std::map<int, double> rss; // post number → MiB
};

// One request as the loopback sites received it, to be sent again by the fair floor.
struct Recorded
{
    const LoopbackSite* site = nullptr;
    std::string method, target, body, contentType;
};

// The requests of the engine's run, in the order they came (the engine sends one at a
// time).
struct Recorder
{
    std::mutex lock;
    bool on = false;
    std::vector<Recorded> requests;
    void add(const LoopbackSite& site, const httplib::Request& req, std::string body)
    {
        std::lock_guard g(lock);
        if (on)
            requests.push_back(
                {&site, req.method, req.target, std::move(body), req.get_header_value("Content-Type")});
    }
};

struct Result
{
    double seconds = 0;
    double cpuSeconds = 0; // the process's user + system time, start-up included (the
                           // floor: its own thread's, the loopback sites' threads left out)
    int posts = 0;
    int requests = 0;
    double peakMiB = 0;
    std::map<int, double> rss;
    bool ok = false;
};

// The calling thread's user + system time: the floor's client alone, as the loopback
// sites answer from threads of their own.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

Result RunCurl(const LoopbackSite& source, LoopbackSite& counter, int n)
{
    Result r;
    counter.reset();
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    int failures = 0;
    auto get = [&](const QString& url) {
        const QByteArray u = url.toLatin1();
        curl_easy_setopt(h, CURLOPT_URL, u.constData());
        long code = 0;
        if (curl_easy_perform(h) != CURLE_OK ||
            (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code), code != 200))
            ++failures;
    };
    get(source.url(QStringLiteral("/list.htm")));
    for (int i = 1; i <= n; ++i) {
        get(source.url(QStringLiteral("/art/%1.htm").arg(i)));
        get(source.url(QStringLiteral("/img/%1.bmp").arg(i)));
    }
    curl_easy_cleanup(h);
    r.seconds = counter.busySeconds();
    r.requests = counter.requests();
    r.posts = n;
    r.ok = failures == 0;
    return r;
}

// The fair floor: the engine's requests once more, one at a time, each on a new
// connection (or, when the engine reuses them, on one kept connection per site), doing
// nothing with the answers.
Result RunFloor(const std::vector<Recorded>& requests, LoopbackSite& counter, int n, bool reuse)
{
    Result r;
    counter.reset();
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, reuse ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, reuse ? 0L : 1L);
    int failures = 0;
    const double cpuAtStart = ThreadCpuSeconds();
    for (const Recorded& q : requests) {
        const QByteArray u = q.site->url(QString::fromStdString(q.target)).toLatin1();
        curl_easy_setopt(h, CURLOPT_URL, u.constData());
        curl_slist* headers = nullptr;
        if (q.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(q.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, q.body.c_str());
            if (!q.contentType.empty())
                headers = curl_slist_append(headers, ("Content-Type: " + q.contentType).c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        long code = 0;
        if (curl_easy_perform(h) != CURLE_OK ||
            (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code), code != 200))
            ++failures;
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
    }
    curl_easy_cleanup(h);
    r.cpuSeconds = ThreadCpuSeconds() - cpuAtStart;
    r.seconds = counter.busySeconds();
    r.requests = counter.requests();
    r.posts = n;
    r.ok = failures == 0 && !requests.empty();
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows when stdout is a file too
    int n = 1000, rounds = 3;
    bool scrapy = true;
    bool reuse = false;
    int latency = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--articles") && i + 1 < argc)
            n = std::max(200, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-scrapy"))
            scrapy = false;
        else if (!std::strcmp(argv[i], "--latency") && i + 1 < argc)
            latency = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--reuse"))
            reuse = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_engine [--articles N] [--rounds R] [--no-scrapy] [--latency MS] "
                         "[--reuse]\n");
            return 2;
        }
    }
    const std::string python =
        qEnvironmentVariable("MOSSGROVE_BENCH_PYTHON", QStringLiteral("/usr/bin/python3")).toStdString();
    // Another engine binary (an older build, or a wrapper that runs it under a profiler),
    // so before and after can be run alternately by the same harness.
    const std::string noxPath =
        qEnvironmentVariable("MOSSGROVE_BENCH_NOX", QStringLiteral(MOSSGROVE_NOX_PATH)).toStdString();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const Site site = MakeSite(n);
    Target target; // before the sites: their handlers use them until they stop
    Recorder recorder;
    LoopbackSite source, targetSite;
    auto& s = source.server();
    const auto remote = [latency] {
        if (latency > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    };
    s.Get("/list.htm", [&](const httplib::Request& req, httplib::Response& res) {
        source.mark();
        recorder.add(source, req, {});
        remote();
        res.set_content(site.list, "text/html; charset=utf-8");
        source.done();
    });
    s.Get(R"(/art/(\d+)\.htm)", [&](const httplib::Request& req, httplib::Response& res) {
        source.mark();
        recorder.add(source, req, {});
        remote();
        const int i = NumberIn(req.path);
        if (i >= 1 && i <= n)
            res.set_content(site.articles[size_t(i - 1)], "text/html; charset=utf-8");
        else
            res.status = 404;
        source.done();
    });
    s.Get(R"(/img/(\d+)\.bmp)", [&](const httplib::Request& req, httplib::Response& res) {
        source.mark();
        recorder.add(source, req, {});
        remote();
        const int i = NumberIn(req.path);
        if (i >= 1 && i <= n)
            res.set_content(site.pictures[size_t(i - 1)], "image/bmp");
        else
            res.status = 404;
        source.done();
    });
    // The target counts in the source's clock too: one window from the first page
    // fetched to the last post answered.
    auto& t = targetSite.server();
    // The engine asks the duplicate check with a POST.
    const auto check = [&](const httplib::Request& req, httplib::Response& res) {
        source.mark();
        recorder.add(targetSite, req, req.body);
        {
            std::lock_guard g(target.lock);
            ++target.checks;
        }
        res.set_content("0", "text/html");
        source.done();
    };
    t.Get("/chk", check);
    t.Post("/chk", check);
    // A reader of its own: the server refuses form bodies over 8 KB it would parse itself.
    t.Post("/post",
           [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
               source.mark();
               std::string body;
               reader([&](const char* data, size_t length) {
                   body.append(data, length);
                   return true;
               });
               recorder.add(targetSite, req, body);
               {
                   std::lock_guard g(target.lock);
                   const int k = ++target.posts;
                   if (body.find("img.target") != std::string::npos && body.find("bmp") != std::string::npos)
                       ++target.postsWithPicture;
                   if (target.watched > 0 &&
                       (k == 1 || k == 100 || k == target.articles - 100 || k == target.articles))
                       target.rss[k] = ResidentMiB(target.watched);
               }
               res.set_content("[ok]", "text/html");
               source.done();
           });

    std::printf("bench_engine: %d articles, %d rounds, source latency %d ms%s, load average before: %s\n", n,
                rounds, latency, reuse ? ", connections reused" : "", LoadAverage().c_str());
    std::vector<double> engineRate, scrapyRate, curlRate, floorRate, vsScrapy, vsCurl, vsFloor, peaks,
        growthFirst, growthLast, cpuPerArticle, floorCpuPerArticle;
    // Every round's folder stays until the benchmark ends. Deleting a round's thousand
    // pictures right away would slow the next round's file creation on file systems that
    // skip recently freed inodes for a while (ext4 without a journal does): the next round
    // would pay for this one's clean-up, not for its own work.
    std::vector<std::unique_ptr<QTemporaryDir>> roundFolders;
    for (int round = 1; round <= rounds; ++round) {
        // Engine.
        QTemporaryDir& dir = *roundFolders.emplace_back(std::make_unique<QTemporaryDir>());
        const QString folder = dir.path();
        const QString dbPath = QDir(folder).filePath(QStringLiteral("mv.mdb"));
        QString error;
        int plan = 0;
        {
            if (!CreateDeliveredDatabase(dbPath, &error)) {
                std::fprintf(stderr, "creating the database: %s\n", qPrintable(error));
                return 1;
            }
            Database db(QStringLiteral("bench-setup"));
            if (!db.open(dbPath, &error)) {
                std::fprintf(stderr, "opening the database: %s\n", qPrintable(error));
                return 1;
            }
            plan = CreateSitePlan(db.handle(), folder, source, targetSite);
            if (reuse) {
                Exec(db.handle(), QStringLiteral("UPDATE rule_c SET reuseconn=1"));
                Exec(db.handle(), QStringLiteral("UPDATE rule_post SET reuseconn=1"));
            }
        }
        source.reset();
        {
            std::lock_guard g(target.lock);
            target.checks = target.posts = target.postsWithPicture = 0;
            target.rss.clear();
            target.articles = n;
        }
        {
            std::lock_guard g(recorder.lock);
            recorder.requests.clear();
            recorder.on = true;
        }
        Result engine;
        {
            Child nox({noxPath, "--folder", folder.toStdString(), "--drain", std::to_string(plan)},
                      QDir(folder).filePath(QStringLiteral("nox.log")).toStdString());
            {
                std::lock_guard g(target.lock);
                target.watched = nox.pid();
            }
            const int code = nox.wait(600);
            std::lock_guard g(target.lock);
            target.watched = -1;
            engine.seconds = source.busySeconds();
            engine.requests = source.requests();
            engine.posts = target.posts;
            engine.peakMiB = nox.peakMiB();
            engine.cpuSeconds = nox.cpuSeconds();
            engine.rss = target.rss;
            engine.ok = code == 0 && target.posts == n && target.postsWithPicture == n;
            if (!engine.ok)
                std::printf("  engine: exit %d, %d posts (%d with the picture), %d checks; log kept in %s\n",
                            code, target.posts, target.postsWithPicture, target.checks,
                            qPrintable(QDir(folder).filePath(QStringLiteral("nox.log"))));
        }
        if (!engine.ok)
            dir.setAutoRemove(false);
        std::vector<Recorded> engineRequests;
        {
            std::lock_guard g(recorder.lock);
            recorder.on = false;
            engineRequests.swap(recorder.requests);
        }

        // Scrapy.
        Result peer;
        if (scrapy) {
            source.reset();
            {
                std::lock_guard g(target.lock);
                target.checks = target.posts = target.postsWithPicture = 0;
            }
            Child spider({python, MOSSGROVE_SCRAPY_PEER, source.url({}).toStdString(),
                          targetSite.url({}).toStdString()},
                         QDir(folder).filePath(QStringLiteral("scrapy.log")).toStdString());
            const int code = spider.wait(900);
            std::lock_guard g(target.lock);
            peer.seconds = source.busySeconds();
            peer.requests = source.requests();
            peer.posts = target.posts;
            peer.peakMiB = spider.peakMiB();
            peer.cpuSeconds = spider.cpuSeconds();
            peer.ok = code == 0 && target.posts == n && target.postsWithPicture == n;
            if (!peer.ok) {
                std::printf("  scrapy: exit %d, %d posts (%d with the picture); log kept in %s\n", code,
                            target.posts, target.postsWithPicture,
                            qPrintable(QDir(folder).filePath(QStringLiteral("scrapy.log"))));
                dir.setAutoRemove(false);
            }
        }

        // The raw fetch, and the fair floor.
        const Result raw = RunCurl(source, source, n);
        Result floorRun;
        if (engine.ok)
            floorRun = RunFloor(engineRequests, source, n, reuse);

        const double er = engine.ok ? engine.posts / engine.seconds : 0;
        const double sr = peer.ok ? peer.posts / peer.seconds : 0;
        const double cr = raw.ok ? raw.posts / raw.seconds : 0;
        const double fr = floorRun.ok ? floorRun.posts / floorRun.seconds : 0;
        std::printf("round %d (load %s)\n", round, LoadAverage().c_str());
        std::printf("  engine  %7.1f articles/s  (%d requests in %.2f s, peak RSS %.1f MiB, %.2f ms CPU per "
                    "article)\n",
                    er, engine.requests, engine.seconds, engine.peakMiB, 1000.0 * engine.cpuSeconds / n);
        if (scrapy)
            std::printf("  scrapy  %7.1f articles/s  (%d requests in %.2f s, peak RSS %.1f MiB, %.2f ms CPU "
                        "per article)\n",
                        sr, peer.requests, peer.seconds, peer.peakMiB, 1000.0 * peer.cpuSeconds / n);
        std::printf("  curl    %7.1f articles/s  (%d requests in %.2f s)\n", cr, raw.requests, raw.seconds);
        if (engine.ok)
            std::printf("  floor   %7.1f articles/s  (%d requests in %.2f s, %.2f ms CPU per article%s)\n",
                        fr, floorRun.requests, floorRun.seconds, 1000.0 * floorRun.cpuSeconds / n,
                        floorRun.ok ? "" : ", FAILED");
        if (engine.ok) {
            engineRate.push_back(er);
            cpuPerArticle.push_back(1000.0 * engine.cpuSeconds / n);
            if (floorRun.ok)
                floorCpuPerArticle.push_back(1000.0 * floorRun.cpuSeconds / n);
            peaks.push_back(engine.peakMiB);
            const auto at = [&](int k) { return engine.rss.count(k) ? engine.rss.at(k) : 0.0; };
            std::printf("  engine RSS at post 1: %.1f MiB, 100: %.1f, %d: %.1f, %d: %.1f MiB\n", at(1),
                        at(100), n - 100, at(n - 100), n, at(n));
            growthFirst.push_back(at(100) - at(1));
            growthLast.push_back(at(n) - at(n - 100));
            if (cr > 0) {
                vsCurl.push_back(er / cr);
                std::printf("  engine / curl   = %.3f  (the raw floor, for reference)\n", er / cr);
            }
            if (fr > 0) {
                vsFloor.push_back(er / fr);
                std::printf(
                    "  engine / floor  = %.3f  (goal >= 0.60 on loopback, >= 0.95 with --latency 20)\n",
                    er / fr);
            }
            if (sr > 0) {
                vsScrapy.push_back(er / sr);
                std::printf("  engine / scrapy = %.2f  (goal >= 10.00)\n", er / sr);
            }
        }
        if (sr > 0)
            scrapyRate.push_back(sr);
        if (cr > 0)
            curlRate.push_back(cr);
        if (fr > 0)
            floorRate.push_back(fr);
        std::fflush(stdout);
    }
    std::printf(
        "medians over %zu rounds: engine %.1f/s, scrapy %.1f/s, curl %.1f/s, floor %.1f/s; engine/scrapy "
        "%.2f, engine/curl %.3f, engine/floor %.3f\n",
        engineRate.size(), Median(engineRate), Median(scrapyRate), Median(curlRate), Median(floorRate),
        Median(vsScrapy), Median(vsCurl), Median(vsFloor));
    std::printf("engine processor time: median %.2f ms per article (goal <= 0.60); the floor's client "
                "alone: %.2f ms\n",
                Median(cpuPerArticle), Median(floorCpuPerArticle));
    std::printf(
        "engine memory: peak RSS median %.1f MiB (goal < 100); growth over the first 100 articles %.1f MiB, "
        "over the last 100 %.1f MiB (goal: no growth)\n",
        Median(peaks), Median(growthFirst), Median(growthLast));
    std::printf("load average after: %s\n", LoadAverage().c_str());
    curl_global_cleanup();
    return engineRate.empty() ? 1 : 0;
}

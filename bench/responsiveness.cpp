// Responsiveness: the one-second timer while article stages match their rules over
// 2 MB pages. The program is single-threaded; a timer only fires when the running stage
// lets events through, so a long stretch of matching without that shows as a late tick.
//
// A loopback site serves N article pages of about 2 MB each (the title after the body,
// so every rule walks the whole page); the real run controller with the real engine
// steps processes them back to back, as "处理文章" does, while a one-second timer records
// how late each tick comes. A 10 ms probe timer records the longest stretch without any
// event processing, the worst delay any timer could see.
//
//   bench_responsiveness [--articles N] [--megabytes M] [--log]

#include "base/log.h"
#include "benchsupport.h"
#include "run/runcontroller.h"
#include "run/runsetup.h"
#include "run/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>

using namespace mossgrove;
using namespace mossgrove::bench;

namespace {

// The one plan, ticked; nothing is drawn.
class BenchPlans : public PlanChoice
{
public:
    QStringList plans;
    QStringList planIds() const override { return plans; }
    bool isPlanChecked(const QString& id) const override { return plans.contains(id); }
    void setPlanChecked(const QString&, bool) override {}
    QString selectedPlanId() const override { return {}; }
    void selectFirstNode() override {}
    bool timerPaused() const override { return false; }
};

// The work log is not what is measured here; --log shows its main pane on stderr.
class QuietLog : public LogSink
{
public:
    bool show = false;
    void line(Pane pane, const QString& text, LogColour) override
    {
        if (show && pane == Pane::Info)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    }
};

// The body of every article page: about `megabytes` MB of paragraphs with links.
std::string BigBody(int megabytes)
{
    std::string body;
    const size_t size = size_t(megabytes) * 1024 * 1024;
    for (int p = 0; body.size() < size; ++p)
        body += "<p>第" + std::to_string(p) +
                "段：苔藓喜欢阴湿的环境，浇水要少量多次，盆土保持湿润而不积水。<a href=\"/art/x" +
                std::to_string(p) + ".htm\">相关</a> <span class=\"n\">" + std::to_string(p * 7) +
                "</span></p>\n";
    return body;
}

std::string BigArticle(int i, const std::string& body)
{
    const std::string title = "苔藓微景观长文第" + std::to_string(i) + "篇";
    return "<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body>\n<div id=\"content\">" + body + "<p><img src=\"/img/" + std::to_string(i) +
           ".bmp\"></p></div>\n<h1>" + title + "</h1>\n</body></html>\n";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows when stdout is a file too
    int n = 100, megabytes = 2;
    bool showLog = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--articles") && i + 1 < argc)
            n = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--megabytes") && i + 1 < argc)
            megabytes = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--log"))
            showLog = true;
        else {
            std::fprintf(stderr, "usage: bench_responsiveness [--articles N] [--megabytes M] [--log]\n");
            return 2;
        }
    }
    const std::string body = BigBody(megabytes);
    std::string list = "<html><body><ul><!--list-->\n";
    for (int i = 1; i <= n; ++i) {
        list += "<li><a href=\"/art/" + std::to_string(i) + ".htm\">苔藓微景观长文第" + std::to_string(i) +
                "篇</a></li>\n";
    }
    list += "<!--/list--></ul></body></html>\n";
    const QByteArray bmp = MakeBmp(96, 64, 10, 120, 40);
    int posts = 0; // before the sites: their handlers use these until they stop
    std::mutex lock;
    LoopbackSite source, target;
    source.server().Get("/list.htm", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(list, "text/html; charset=utf-8");
    });
    source.server().Get(R"(/art/(\d+)\.htm)", [&](const httplib::Request& req, httplib::Response& res) {
        const int i = std::atoi(req.path.c_str() + 5);
        if (i >= 1 && i <= n)
            res.set_content(BigArticle(i, body), "text/html; charset=utf-8");
        else
            res.status = 404;
    });
    source.server().Get(R"(/img/(\d+)\.bmp)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(bmp.constData(), size_t(bmp.size()), "image/bmp");
    });
    const auto check = [](const httplib::Request&, httplib::Response& res) {
        res.set_content("0", "text/html");
    };
    target.server().Get("/chk", check);
    target.server().Post("/chk", check);
    // A reader of its own: the server refuses form bodies over 8 KB it would parse itself.
    target.server().Post(
        "/post", [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
            size_t received = 0;
            reader([&](const char*, size_t length) {
                received += length;
                return true;
            });
            std::lock_guard g(lock);
            ++posts;
            res.set_content("[ok]", "text/html");
        });

    QTemporaryDir dir;
    const QString folder = dir.path();
    QString error;
    int planId = 0;
    {
        if (!CreateDeliveredDatabase(QDir(folder).filePath(QStringLiteral("mv.mdb")), &error)) {
            std::fprintf(stderr, "creating the database: %s\n", qPrintable(error));
            return 1;
        }
        Database db(QStringLiteral("bench-setup"));
        if (!db.open(QDir(folder).filePath(QStringLiteral("mv.mdb")), &error))
            return 1;
        planId = CreateSitePlan(db.handle(), folder, source, target);
    }
    AppSession session(folder, QCoreApplication::arguments());
    if (!session.open(&error)) {
        std::fprintf(stderr, "opening the program folder: %s\n", qPrintable(error));
        return 1;
    }
    QuietLog quiet;
    quiet.show = showLog;
    InstallLogSink(&quiet);
    BenchPlans plans;
    const QString plan = QString::number(planId);
    plans.plans << plan;
    RunDisplay nothingShown;
    const std::unique_ptr<RunParts> run = BuildRun(session, plans, nothingShown);
    RunController& controller = run->controller();
    controller.state().currentPlanId = plan;

    std::printf("bench_responsiveness: %d articles of %d MB, load %s\n", n, megabytes, LoadAverage().c_str());
    QElapsedTimer clock;
    clock.start();
    // The one-second timer, and how late each of its ticks comes.
    std::vector<double> lateness;
    qint64 lastTick = 0;
    QTimer second;
    second.setTimerType(Qt::PreciseTimer);
    QObject::connect(&second, &QTimer::timeout, [&] {
        // How much longer than a second this tick took to come.
        const qint64 now = clock.elapsed();
        lateness.push_back(double(std::max<qint64>(0, now - lastTick - 1000)));
        lastTick = now;
    });
    // The probe: the longest stretch between two events.
    qint64 lastProbe = 0, worstGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worstGap = std::max(worstGap, now - lastProbe - 10);
        lastProbe = now;
    });
    second.start(1000);
    probe.start(10);

    controller.ManualListStage();
    QSqlQuery q(session.db());
    q.exec(QStringLiteral("SELECT id FROM list WHERE planid=%1 ORDER BY id").arg(planId));
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    double longestStage = 0;
    for (const QString& id : ids) {
        controller.state().currentPlanId = plan;
        const qint64 t0 = clock.elapsed();
        controller.ProcessArticle(id);
        longestStage = std::max(longestStage, double(clock.elapsed() - t0));
    }
    const qint64 busy = clock.elapsed();
    InstallLogSink(nullptr);
    second.stop();
    probe.stop();

    double worstTick = 0;
    for (double l : lateness)
        worstTick = std::max(worstTick, l);
    std::printf("%lld articles stored, %d posted, in %.1f s; longest article stage %.0f ms\n",
                static_cast<long long>(ids.size()), posts, double(busy) / 1000.0, longestStage);
    std::printf("one-second timer: %zu ticks, worst delay %.0f ms, median %.0f ms (goal: worst < 100 ms)\n",
                lateness.size(), worstTick, Median(lateness));
    std::printf("longest stretch without event processing: %lld ms\n", static_cast<long long>(worstGap));
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return posts == n ? 0 : 1;
}

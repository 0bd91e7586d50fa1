// mossgrove-demo-site: the two web sites of the demo on loopback ports, and the demo
// program folder that points Mossgrove at them.
//
//   mossgrove-demo-site --folder DIR --nox PATH [--ready-file FILE] [--lifetime SECONDS]
//
// Binds the source site and the target site to free ports on 127.0.0.1, prepares DIR
// (fresh mv.mdb, the demo plan, the watermark logo), writes FILE with the addresses and
// the plan id once everything answers, and serves until SIGINT or SIGTERM, until its
// parent process ends, or until the lifetime has passed.

#include "demofolder.h"
#include "sites.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

using namespace mossgrove::demo;

namespace {

#ifndef MOSSGROVE_DEMO_DIR
#define MOSSGROVE_DEMO_DIR ""
#endif

void fail(const QString& message)
{
    std::fprintf(stderr, "mossgrove-demo-site: %s\n", qUtf8Printable(message));
}

// Listens on a free loopback port in its own thread until stopped.
class Site
{
public:
    int bind()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        return m_port;
    }
    void start()
    {
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~Site()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    bool answers() const
    {
        httplib::Client c("127.0.0.1", m_port);
        c.set_connection_timeout(1);
        c.set_read_timeout(2);
        return bool(c.Get("/published.json")) || bool(c.Get("/list_1.htm"));
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
};

} // namespace

int main(int argc, char* argv[])
{
    // The sites' threads inherit this mask; the main thread alone takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A demo site must not outlive the script or test that started it.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The demo source and target sites for Mossgrove."));
    parser.addHelpOption();
    const QCommandLineOption folderOption(
        QStringLiteral("folder"), QStringLiteral("Demo program folder to prepare."), QStringLiteral("DIR"));
    const QCommandLineOption noxOption(QStringLiteral("nox"), QStringLiteral("Path of mossgrove-nox."),
                                       QStringLiteral("PATH"));
    const QCommandLineOption readyOption(QStringLiteral("ready-file"),
                                         QStringLiteral("Written with the addresses once the sites answer."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption lifetimeOption(
        QStringLiteral("lifetime"), QStringLiteral("End after this many seconds (0: run until stopped)."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo-dir"), QStringLiteral("The demo folder of the source tree (source/, logo.png)."),
        QStringLiteral("DIR"), QString::fromUtf8(MOSSGROVE_DEMO_DIR));
    parser.addOptions({folderOption, noxOption, readyOption, lifetimeOption, demoOption});
    parser.process(app);
    if (!parser.isSet(folderOption) || !parser.isSet(noxOption)) {
        fail(QStringLiteral("--folder and --nox are required; see --help"));
        return 2;
    }
    const QString folder = QDir(parser.value(folderOption)).absolutePath();
    const QString demoDir = parser.value(demoOption);
    const QString sourceFolder = QDir(demoDir).filePath(QStringLiteral("source"));
    if (!QFileInfo(QDir(sourceFolder).filePath(QStringLiteral("list_1.htm"))).isFile()) {
        fail(QStringLiteral("no demo source site in %1").arg(sourceFolder));
        return 2;
    }

    Site source, target;
    if (source.bind() < 0 || target.bind() < 0) {
        fail(QStringLiteral("cannot listen on 127.0.0.1"));
        return 1;
    }
    QString error;
    const int plan =
        PrepareDemoFolder({folder, parser.value(noxOption), demoDir, source.url(), target.url()}, &error);
    if (plan <= 0) {
        fail(error);
        return 1;
    }

    ArticleStore store(QDir(folder).filePath(QStringLiteral("published.json")));
    // The target already has this one: its duplicate check turns the source's copy away.
    store.seed(QStringLiteral("普洱茶的储存"), QStringLiteral("<p>本站原有的文章。</p>"));
    ServeSourceSite(source.server(), sourceFolder);
    ServeTargetSite(target.server(), store, FilesFolder(folder));
    source.start();
    target.start();
    for (int i = 0; i < 50 && !(source.answers() && target.answers()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const QString summary = QStringLiteral("source=%1/list_1.htm\ntarget=%2/\nfolder=%3\nplan=%4\n")
                                .arg(source.url(), target.url(), folder)
                                .arg(plan);
    if (parser.isSet(readyOption)) {
        QSaveFile ready(parser.value(readyOption));
        if (!ready.open(QIODevice::WriteOnly) || ready.write(summary.toUtf8()) < 0 || !ready.commit()) {
            fail(QStringLiteral("cannot write %1").arg(parser.value(readyOption)));
            return 1;
        }
    }
    std::printf("%s", qUtf8Printable(summary));
    std::fflush(stdout);

    const int lifetime = parser.value(lifetimeOption).toInt();
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const timespec second{1, 0};
        if (sigtimedwait(&stopSignals, nullptr, &second) > 0)
            break;
        if (lifetime > 0 && std::chrono::steady_clock::now() - started > std::chrono::seconds(lifetime))
            break;
    }
    return 0;
}

// mossgrove-nox: the console front end, for machines without a display and for scripts.

#include "base/clock.h"
#include "base/messagepump.h"
#include "console.h"
#include "extractcommand.h"
#include "net/httpclient.h"
#include "proposecommand.h"
#include "rules/codepage.h"
#include "ruletransfer.h"
#include "ruleworkbench.h"
#include "run/programfolder.h"
#include "run/restart.h"
#include "run/runcontroller.h"
#include "run/runsetup.h"
#include "run/session.h"
#include "run/startup.h"
#include "storage/database.h"
#include "storage/loaders.h"
#include "storage/planrows.h"
#include "storage/rulerows.h"
#include "storage/schema.h"
#include "storage/sharedwork.h"
#include "storage/storeaddress.h"
#include "storage/storecopy.h"
#include "web/weboptions.h"
#include "workstatus.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace mossgrove;

namespace {

enum ExitCode
{
    kOk = 0,
    kStartupFailed = 1,
    kUsage = 2,
    kCreateFailed = 3,
    kPlanUnusable = 4,
    kArticleFailed = 5, // --drain goes on past failed stages and reports the first failure
    kListFailed = 6,
    kDatabaseError = 7,
    kRuleFile = 9, // documented here; ruletransfer.cpp returns it
    kInterrupted = 130,
};

std::atomic<int> g_interrupts{0};

void onSignal(int)
{
    // A second Ctrl-C ends at once, for a stage stuck where no stop check comes.
    if (++g_interrupts > 1)
        _exit(kInterrupted);
}

const char* const kDescription =
    "Mossgrove console front end: runs plans without a display, for servers, cron and scripts.\n"
    "\n"
    "Without an action it runs the start-up checks on the program folder (one instance per\n"
    "folder, mv.mdb present and openable, schema current) and reports what it found.\n"
    "\n"
    "Actions (one at a time):\n"
    "  --create-database PATH|URL   write a fresh, empty database (never overwrites); a\n"
    "                               postgresql://user:password@host:port/dbname URL creates\n"
    "                               the tables in that server database, which must hold none\n"
    "  --copy-database FROM TO      copy a whole store (mv.mdb path or URL) into an empty one,\n"
    "                               in one transaction\n"
    "  --list PLAN_ID               one list stage of the plan, then exit\n"
    "  --article [ID] --plan PLAN   one article stage: the given article, or the plan's next one\n"
    "  --drain PLAN[,PLAN...]       per plan: one list stage per list address of its collection\n"
    "                               rule (a full turn), then article stages until none is left\n"
    "  --auto [--plans ID,...]      automatic operation paced by the one-second timer, until\n"
    "                               Ctrl-C; an argument of its own beginning with \"/auto\" (any\n"
    "                               letter case, any position) means the same; the ticked plans\n"
    "                               come from --plans or from the saved selection\n"
    "  --status                     per plan: articles waiting, claimed by a process (host:pid,\n"
    "                               since when), published, failed and of unknown outcome (each\n"
    "                               named: a person decides); takes no instance lock\n"
    "  --test-rule RULE_ID [--step STEP [NAME]] [--input FILE]\n"
    "                               step-by-step test of a collection rule, storing nothing, printed\n"
    "                               as the rule editor's information window shows it; STEP is list\n"
    "                               (list URL, page, area), items (default: also the list analysis),\n"
    "                               article-url (also the first article URL), item NAME (the data\n"
    "                               item on the page source) or tidy GROUP (the tidy group on the\n"
    "                               test data); the source or data come from FILE, else from stdin\n"
    "  --export-rule KIND ID FILE   write a rule as the import window's text file: KIND cj, key or\n"
    "                               post with the rule's ID, or tidy with RULE_ID:GROUP (a tidy group\n"
    "                               of that collection rule); FILE is replaced; a new one is\n"
    "                               readable by its owner only (publishing rules hold passwords)\n"
    "  --import-rule FILE [--overwrite | --rename] [--group GROUP_ID] [--to-rule RULE_ID]\n"
    "                               import a rule text (its first line tells the kind) in one\n"
    "                               transaction: a damaged, doubled or cut-off section changes\n"
    "                               nothing and is named with its line; a rule of the same name\n"
    "                               is refused unless --overwrite replaces it (keeping its group\n"
    "                               and the columns the text leaves out) or --rename imports it as\n"
    "                               name(1), name(2)...; a new rule goes into --group or the kind's\n"
    "                               first group; with --to-rule the file is a tidy group added to\n"
    "                               that collection rule as 导入整理组, 导入整理组1...\n"
    "                               Both take no instance lock: they work beside a running --auto\n"
    "  --extract PATH|URL... [--json]\n"
    "                               the article of each page, found without a rule: title, time,\n"
    "                               author and body; --json prints one object per page and line\n"
    "                               (source, title, text, html, date, author, and error when the\n"
    "                               page holds no article); needs no program folder\n"
    "  --propose-rule URL [--save NAME]\n"
    "                               propose a collection rule from a list page: the list area and\n"
    "                               analysis rules (ranked, each checked by the list test on the\n"
    "                               page and on its second page), the entries the list test finds,\n"
    "                               and the data item rules proposed from up to three of its\n"
    "                               articles; --save stores the first proposal as a new collection\n"
    "                               rule NAME (a taken name gets NAME(1)...) and prints its id\n"
    "\n"
    "The program folder is --folder DIR, else the folder of this executable when it holds\n"
    "mv.mdb or Mossgrove.ini (a portable copy), else, for an installed program, the user's\n"
    "data folder $XDG_DATA_HOME/Mossgrove (~/.local/share/Mossgrove), which the first start\n"
    "creates with an empty database.\n"
    "\n"
    "The store is mv.mdb in the program folder, or the PostgreSQL database named by\n"
    "--database URL or by url= in section [database] of Mossgrove.ini. Without a password in\n"
    "the URL the server's client library takes it from PGPASSWORD or ~/.pgpass.\n"
    "\n"
    "Ctrl-C stops the running stage at its next stop check and exits; a second Ctrl-C exits\n"
    "at once. The work log goes to stdout, coloured when stdout is a terminal.\n"
    "\n"
    "Exit codes (when several things fail, the first failure's code):\n"
    "  0    done\n"
    "  1    a start-up check failed (second instance, lock file, mv.mdb missing or not\n"
    "       writable, folder not writable, connection, schema upgrade)\n"
    "  2    wrong arguments\n"
    "  3    the database could not be created or copied\n"
    "  4    the plan (or, for --test-rule, the rule) is unknown or not usable\n"
    "  5    an article failed or the outcome of its publication is unknown (--article,\n"
    "       --drain; one the target site already has is no failure)\n"
    "  6    a list stage failed: no list page, nothing usable in it, or the articles found\n"
    "       could not be stored (--list, --drain)\n"
    "  7    the database could not be read, or the connection to a server store was lost\n"
    "       and not restored within [database] reconnect= seconds (60)\n"
    "  8    a --test-rule test stopped with its error message\n"
    "  9    --import-rule or --export-rule: the rule file could not be read or written, or\n"
    "       its text was refused (not a rule text, a bad section, a rule of that name and\n"
    "       neither --overwrite nor --rename); 4 for an unknown rule, tidy group or group\n"
    "  10   --extract: a page could not be read or holds no article\n"
    "  11   --propose-rule: the list page could not be fetched or holds no list of article\n"
    "       links\n"
    "  130  interrupted by Ctrl-C";

struct Options
{
    QString folder;
    QString list;
    QString article;
    bool articleSet = false;
    QString plan;
    QStringList drain;
    bool automatic = false;
    QStringList plans;
    bool verbose = false;
    std::optional<WebConsoleConfig> web;
};

void printSummary(AppSession& session)
{
    PrintLine(QStringLiteral("状态：启动检查通过（%1）").arg(QDir(session.folder()).absolutePath()));
    const StoreCounts counts = ReadStoreCounts(session.db());
    PrintLine(
        QStringLiteral("状态：方案 %1 个，采集规则 %2 个，中间规则 %3 个，发布规则 %4 个，待处理文章 %5 篇")
            .arg(counts.plans)
            .arg(counts.collectionRules)
            .arg(counts.keyRules)
            .arg(counts.publishingRules)
            .arg(counts.pendingArticles));
    PrintLine(QStringLiteral("提示：mossgrove-nox --help 列出运行方案的命令"));
}

// Runs one command with the run controller; owns what the controller needs.
class ConsoleRun
{
public:
    ConsoleRun(AppSession& session, const Options& options)
        : m_session(session), m_options(options), m_view(session.db()), m_webView(m_view, m_view),
          m_run(BuildRun(session, m_webView, m_webView, runOptions(m_restart))),
          m_controller(m_run->controller())
    {
        const auto [failures, hours] = session.restartLimits();
        m_controller.state().restartFailedAccesses = failures;
        m_controller.state().restartHours = hours;
        // Ctrl-C is noticed between events, also inside a running stage.
        QObject::connect(&m_signalPoll, &QTimer::timeout, [this] { pollSignal(); });
        m_signalPoll.start(100);
        flushWarnings();
    }

    int run()
    {
        if (!m_options.list.isEmpty())
            return listStage(m_options.list);
        if (m_options.articleSet)
            return articleStage();
        if (!m_options.drain.isEmpty())
            return drain();
        return automatic();
    }

private:
    static RunOptions runOptions(RestartRequest& restart)
    {
        RunOptions options;
        options.restart = &restart;
        options.trimMemory = true;
        return options;
    }

    void flushWarnings()
    {
        for (const QString& w : m_session.takeWarnings())
            LogLine(Pane::Info, w, LogColour::Red);
    }

    void pollSignal()
    {
        if (g_interrupts == 0 || m_stopping)
            return;
        m_stopping = true;
        m_controller.Stop();
        m_controller.Shutdown([] { QCoreApplication::exit(kInterrupted); });
    }

    bool interrupted() const { return g_interrupts > 0; }

    // Ticks exactly this plan and makes it current; kOk, or why it cannot run.
    int usePlan(const QString& planId)
    {
        if (!m_view.loadError().isEmpty()) {
            LogLine(Pane::Info, QStringLiteral("错误：读取方案失败：") + m_view.loadError(), LogColour::Red);
            return kDatabaseError;
        }
        if (!m_view.hasPlan(planId)) {
            LogLine(Pane::Info, QStringLiteral("错误：未找到该方案（%1）").arg(planId), LogColour::Red);
            return kPlanUnusable;
        }
        if (!m_controller.CheckPlanSet(planId))
            return kPlanUnusable;
        m_view.uncheckAll();
        m_view.setPlanChecked(planId, true);
        m_controller.state().currentPlanId = planId;
        return kOk;
    }

    // The one-shot commands run stages outside the automatic timer, so the request
    // watchdog needs its own one-second beat (the timer would also start stages and check
    // time windows, which are no business of a one-shot command).
    void startWatchdog()
    {
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            RequestWatchdogTick(m_controller.state(), m_session.settings().networkTimeout);
        });
        m_watchdog.start(1000);
    }

    int listStage(const QString& planId)
    {
        if (const int code = usePlan(planId); code != kOk)
            return code;
        startWatchdog();
        const bool ok = m_controller.ManualListStage();
        if (interrupted())
            return kInterrupted;
        if (m_controller.storeLost())
            return kDatabaseError;
        return ok ? kOk : kListFailed;
    }

    int articleStage()
    {
        if (const int code = usePlan(m_options.plan); code != kOk)
            return code;
        startWatchdog();
        QString id = m_options.article;
        if (id.isEmpty()) {
            QString error;
            id = m_controller.sharedWork().claimNext(m_options.plan.toLongLong(), &error);
            if (!error.isEmpty()) {
                LogLine(Pane::Info, QStringLiteral("错误：读取待处理文章失败：") + error, LogColour::Red);
                return kDatabaseError;
            }
        }
        // No article left: the stage says so and ends the plan's turn, which is no failure.
        const bool ok = id.isEmpty() ? m_controller.ManualArticleStage() : m_controller.ProcessArticle(id);
        if (interrupted())
            return kInterrupted;
        if (m_controller.storeLost())
            return kDatabaseError;
        return ok || !articleFailed(id) ? kOk : kArticleFailed;
    }

    // After a stage that returned false: whether the article really failed. An article
    // the target site already has (code 1) has been dealt with as it should be.
    bool articleFailed(const QString& id)
    {
        bool processed = false;
        int errflag = 0;
        return !(ReadArticleFlags(m_session.db(), id.toLongLong(), &processed, &errflag) && processed &&
                 errflag == 1);
    }

    // As many list stages as the plan's collection rule has list addresses: a full turn,
    // so every address is read and the stored rotation ends where automatic operation
    // would leave it.
    int listAddressCount(const QString& planId)
    {
        TRDataPlan plan;
        LoadPlan(m_session.db(), plan, planId);
        TRDataCj rule;
        if (plan.loaded && plan.rulecj)
            LoadCollectionRule(m_session.db(), rule, QString::number(*plan.rulecj), false);
        return std::max<qsizetype>(1, SplitLines(rule.Urllist).size());
    }

    int drain()
    {
        int result = kOk;
        const auto note = [&result](int code) {
            if (result == kOk)
                result = code;
        };
        startWatchdog();
        for (const QString& planId : m_options.drain) {
            if (const int code = usePlan(planId); code != kOk) {
                note(code);
                continue;
            }
            const int rounds = listAddressCount(planId);
            for (int round = 0; round < rounds && !interrupted(); ++round) {
                m_controller.state().currentPlanId = planId;
                if (!m_controller.ManualListStage() && !interrupted() && !m_controller.storeLost())
                    note(kListFailed);
                if (m_controller.storeLost())
                    return kDatabaseError;
            }
            m_controller.state().planTurnOver = false;
            QString previous;
            int reconnections = m_controller.reconnections();
            bool waitLogged = false;
            while (!interrupted()) {
                QString error;
                SharedWork& work = m_controller.sharedWork();
                const QString next = work.claimNext(planId.toLongLong(), &error);
                // Articles other processes hold are waited for: should one of them end
                // without finishing its article, the claim runs out and it is taken here.
                const int elsewhere =
                    next.isEmpty() && error.isEmpty() ? work.heldElsewhere(planId.toLongLong(), &error) : 0;
                // A server that went away is waited for (a while), then the work goes on.
                if (!error.isEmpty() && m_controller.reconnectIfLost())
                    continue;
                if (!error.isEmpty()) {
                    LogLine(Pane::Info, QStringLiteral("错误：读取待处理文章失败：") + error, LogColour::Red);
                    note(kDatabaseError);
                    break;
                }
                if (next.isEmpty() && elsewhere > 0) {
                    if (!waitLogged)
                        LogLine(Pane::Info, QStringLiteral("状态：其余 %1 篇文章正由其他进程处理，等待其完成")
                                                .arg(elsewhere));
                    waitLogged = true;
                    // Asked often: the drain's end is the last of these processes to
                    // notice that the others are done, and a count costs the server little.
                    WaitWithMessages(50, [this] { return interrupted(); });
                    continue;
                }
                if (next.isEmpty())
                    break;
                // An article cut short because the store was away is simply taken again.
                if (m_controller.reconnections() != reconnections) {
                    reconnections = m_controller.reconnections();
                    previous.clear();
                }
                if (next == previous) {
                    // The article could not even be loaded, so it stays unprocessed; going
                    // on would only repeat the same failure.
                    LogLine(Pane::Info,
                            QStringLiteral("错误：文章（%1）无法处理，方案（%2）停止").arg(next, planId),
                            LogColour::Red);
                    note(kArticleFailed);
                    break;
                }
                previous = next;
                m_controller.state().currentPlanId = planId;
                if (!m_controller.ProcessArticle(next) && !interrupted() && !m_controller.storeLost() &&
                    articleFailed(next))
                    note(kArticleFailed);
                if (m_controller.storeLost())
                    return kDatabaseError;
            }
            if (interrupted())
                return kInterrupted;
        }
        return result;
    }

    int automatic()
    {
        if (!m_options.plans.isEmpty()) {
            for (const QString& id : m_options.plans)
                m_view.setPlanChecked(id.trimmed(), true);
        } else {
            m_controller.RestoreCheckedPlans(true);
        }
        const QString saved = m_session.takeSavedCurrentPlan();
        if (!saved.isEmpty() && m_view.isPlanChecked(saved))
            m_controller.state().currentPlanId = saved;
        flushWarnings();
        std::unique_ptr<WebConsole> web;
        if (m_options.web) {
            web = std::make_unique<WebConsole>(m_controller, m_webView, m_session.db(), m_session.settings(),
                                               *m_options.web);
            QString error;
            if (!web->start(&error)) {
                LogLine(Pane::Info, error, LogColour::Red);
                return kUsage;
            }
            LogLine(Pane::Info, QStringLiteral("状态：网页控制台 %1").arg(web->url().toString()),
                    LogColour::Blue);
        }
        // With the web console the plans can still be ticked in the browser.
        if (m_view.checkedPlans().isEmpty() && !web) {
            LogLine(Pane::Info, QStringLiteral("\r\n提示：请选择工作方案"), LogColour::Red);
            return kPlanUnusable;
        }
        m_controller.StartAuto();
        m_controller.startTimer();
        // An automatic restart asks the front end to close; the console simply ends.
        QTimer closeWatch;
        QObject::connect(&closeWatch, &QTimer::timeout, [this] {
            if (m_view.closeRequested() && !m_stopping) {
                m_stopping = true;
                m_controller.Shutdown([] { QCoreApplication::exit(kOk); });
            }
            if (m_controller.storeLost() && !m_stopping) {
                m_stopping = true;
                m_controller.Shutdown([] { QCoreApplication::exit(kDatabaseError); });
            }
        });
        closeWatch.start(200);
        const int code = QCoreApplication::exec();
        m_session.saveOnClose(m_view.checkedPlans(), m_controller.state().currentPlanId);
        flushWarnings();
        if (m_restart.requested) {
            m_session.close();
            LaunchRestarter(0, QCoreApplication::applicationDirPath(), QString::fromLatin1(kRestarterName),
                            QStringLiteral("free"), m_restart.parameter, RestartCommandLine(),
                            m_session.folder());
        }
        return code;
    }

    AppSession& m_session;
    const Options& m_options;
    RestartRequest m_restart;
    ConsoleRunView m_view;
    WebRunView m_webView; // what the web console shows; passes everything on to m_view
    std::unique_ptr<RunParts> m_run;
    RunController& m_controller;
    QTimer m_signalPoll;
    QTimer m_watchdog;
    bool m_stopping = false;
};

QStringList idList(const QString& text)
{
    QStringList ids;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
        ids << part.trimmed();
    return ids;
}

} // namespace

int main(int argc, char* argv[])
{
    PinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Mossgrove2"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    const QCommandLineOption folderOption(QStringLiteral("folder"),
                                          QStringLiteral("Program folder holding mv.mdb and Mossgrove.ini "
                                                         "(default: see The program folder below)."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption createOption(QStringLiteral("create-database"),
                                          QStringLiteral("Write a fresh, empty database to PATH or URL."),
                                          QStringLiteral("PATH|URL"));
    const QCommandLineOption copyOption(QStringLiteral("copy-database"),
                                        QStringLiteral("Copy the store FROM into the empty store TO "
                                                       "(the argument after it)."),
                                        QStringLiteral("FROM"));
    const QCommandLineOption databaseOption(QStringLiteral("database"),
                                            QStringLiteral("The store: a postgresql:// URL or a database "
                                                           "file, instead of the program folder's."),
                                            QStringLiteral("URL"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("One list stage of the plan."),
                                        QStringLiteral("PLAN_ID"));
    const QCommandLineOption articleOption(
        QStringLiteral("article"), QStringLiteral("One article stage (with --plan); the article id may "
                                                  "follow as an argument."));
    const QCommandLineOption planOption(QStringLiteral("plan"), QStringLiteral("The plan of --article."),
                                        QStringLiteral("PLAN_ID"));
    const QCommandLineOption drainOption(QStringLiteral("drain"),
                                         QStringLiteral("List stage, then every article, plan by plan."),
                                         QStringLiteral("PLAN_IDS"));
    const QCommandLineOption statusOption(
        QStringLiteral("status"), QStringLiteral("Per plan: articles waiting, claimed, published, failed."));
    const QCommandLineOption autoOption(QStringLiteral("auto"),
                                        QStringLiteral("Automatic operation until Ctrl-C."));
    const QCommandLineOption plansOption(QStringLiteral("plans"), QStringLiteral("Plans ticked for --auto."),
                                         QStringLiteral("IDS"));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("Also print the page sources, analysis data, parameters "
                                                  "sent and answers received."));
    parser.addOptions({folderOption, createOption, copyOption, databaseOption, listOption, articleOption,
                       planOption, drainOption, autoOption, plansOption, verboseOption, statusOption});
    parser.addOptions(RuleWorkbenchOptions());
    parser.addOptions(RuleTransferOptions());
    parser.addOptions(ExtractOptions());
    parser.addOptions(ProposeOptions());
    parser.addOptions(WebConsoleOptions());

    if (!parser.parse(QCoreApplication::arguments())) {
        PrintError(parser.errorText());
        return kUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        PrintLine(parser.helpText());
        return kOk;
    }

    if (parser.isSet(createOption)) {
        QString error;
        const QString path = parser.value(createOption);
        if (!CreateStore(path, &error)) {
            PrintError(QStringLiteral("错误：%1").arg(error));
            return kCreateFailed;
        }
        PrintLine(QStringLiteral("状态：已创建数据库 %1（版本 %2）")
                      .arg(DisplayAddress(path), QLatin1String(kSchemaVersion)));
        return kOk;
    }
    if (parser.isSet(copyOption)) {
        const QStringList rest = parser.positionalArguments();
        if (rest.size() != 1) {
            PrintError(QStringLiteral("--copy-database FROM TO; see --help"));
            return kUsage;
        }
        const QString from = parser.value(copyOption);
        QString error;
        if (!CopyStore(from, rest.first(), &error)) {
            PrintError(QStringLiteral("错误：%1").arg(error));
            return kCreateFailed;
        }
        PrintLine(QStringLiteral("状态：已复制数据库 %1 到 %2")
                      .arg(DisplayAddress(from), DisplayAddress(rest.first())));
        return kOk;
    }

    if (ExtractRequested(parser))
        return RunExtract(parser);

    // The program folder (see ChooseProgramFolder); an installed program's first start
    // makes the user's data folder with an empty database, and says so.
    const ProgramFolder chosen = ChooseProgramFolder(parser.value(folderOption));
    const QString folder = chosen.path;
    if (chosen.userData) {
        QString notice;
        QString error;
        if (!PrepareUserDataFolder(folder, ResolveStoreAddress(folder, QCoreApplication::arguments()),
                                   &notice, &error))
            PrintError(QStringLiteral("错误：%1").arg(error));
        else if (!notice.isEmpty())
            PrintLine(notice);
    }

    if (parser.isSet(statusOption)) {
        return PrintWorkStatus(ResolveStoreAddress(folder, QCoreApplication::arguments())) ? kOk
                                                                                           : kDatabaseError;
    }

    if (RuleTransferRequested(parser)) {
        return RunRuleTransfer(parser, ResolveStoreAddress(folder, QCoreApplication::arguments()));
    }

    // "/auto" counts only as an argument of its own, never as the value of an option
    // (--folder /automation/x), which the parser has already taken.
    QStringList positional = parser.positionalArguments();
    const bool slashAuto = AppSession::HasAutoArgument(positional);
    positional.removeIf([](const QString& a) { return AppSession::IsAutoArgument(a); });

    Options options;
    options.folder = folder;
    options.list = parser.value(listOption).trimmed();
    options.articleSet = parser.isSet(articleOption);
    options.article = positional.value(0).trimmed();
    options.plan = parser.value(planOption).trimmed();
    options.drain = idList(parser.value(drainOption));
    options.automatic = slashAuto || parser.isSet(autoOption);
    options.plans = idList(parser.value(plansOption));
    options.verbose = parser.isSet(verboseOption);
    const QString iniPath = QDir(options.folder).filePath(QString::fromLatin1(kIniFileName));
    if (SetWebPasswordRequested(parser))
        return RunSetWebPassword(iniPath);
    if (QString webError; !ReadWebConsoleConfig(parser, iniPath, &options.web, &webError) ||
                          (options.web && !options.automatic)) {
        PrintError(webError.isEmpty() ? QStringLiteral("--web needs --auto") : webError);
        return kUsage;
    }

    const int actions = int(!options.list.isEmpty()) + int(options.articleSet) +
                        int(!options.drain.isEmpty()) + int(options.automatic) +
                        int(RuleWorkbenchRequested(parser)) + int(ProposeRequested(parser));
    if (actions > 1 || (options.articleSet && options.plan.isEmpty()) ||
        (parser.isSet(listOption) && options.list.isEmpty()) ||
        (positional.size() > (options.articleSet ? 1 : 0) && !RuleWorkbenchStepTakesName(parser))) {
        PrintError(QStringLiteral("wrong arguments; see --help"));
        return kUsage;
    }

    ConsoleStartupView startupView;
    startupView.setStatus(QStringLiteral("Mossgrove 正在启动......"));
    InstanceLock lock;
    const StartupOutcome outcome =
        RunStartupChecks(options.folder, startupView, lock,
                         ResolveStoreAddress(options.folder, QCoreApplication::arguments()));
    if (!outcome.ok()) {
        PrintError(outcome.detail);
        return kStartupFailed;
    }
    AppSession session(options.folder, QCoreApplication::arguments());
    QString error;
    if (!session.open(&error)) {
        PrintError(error);
        return kStartupFailed;
    }
    if (actions == 0) {
        printSummary(session);
        return kOk;
    }
    if (RuleWorkbenchRequested(parser))
        return RunRuleWorkbench(parser, session);
    if (ProposeRequested(parser))
        return RunPropose(parser, session);

    ConsoleLogSink sink(isatty(STDOUT_FILENO) != 0, options.verbose);
    InstallLogSink(&sink);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    int code = kOk;
    {
        ConsoleRun run(session, options);
        code = run.run();
    }
    InstallLogSink(nullptr);
    return code;
}

/*
 * Exercises the restart path from four sides: command lines quoted into one string and split back,
 * the built restarter waiting for a process id to end and then starting the quoted command again,
 * PrepareRestart accepting only a folder that holds a usable restarter, and RunController calling
 * its restart hook once failed accesses reach the limit. builtRestarter locates the restarter
 * produced by the build. Later tests copy it into temporary folders under the name mvrs so
 * PrepareRestart finds it there.
 */
#include "fakes.h"
#include "run/restart.h"
#include "run/runcontroller.h"
#include "support/testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Resolves the restarter built next to the tests: one folder up from the test executable's folder,
// then bin/mvrs. When it was not built, the existence check and every QFile::copy of it fail.
QString builtRestarter()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/mvrs"));
}

} // namespace

TEST(Restart, CommandLineQuotingSurvivesBlanksAndQuotes)
{
    // A lone path, a path with a blank followed by an option, and arguments holding quotes, an
    // empty string, doubled quotes and only blanks; each list must come back unchanged from
    // SplitCommandLine.
    const QStringList cases[] = {
        {"/opt/mossgrove/mossgrove"},
        {"/opt/my programs/mossgrove", "/auto"},
        {"prog", "say \"hi\"", "", "a\"\"b", "  "},
    };
    for (const QStringList& args : cases)
        EXPECT_EQ(SplitCommandLine(QuoteCommandLine(args)), args) << QuoteCommandLine(args).toStdString();
    // Pins the exact form: an argument with a blank or a quote is wrapped in double quotes and an
    // inner quote is doubled, so c"d becomes "c""d".
    EXPECT_EQ(QuoteCommandLine({"a b", "c\"d"}), QStringLiteral("\"a b\" \"c\"\"d\""));
}

TEST(Restart, RestarterStartsTheProgramAgainWithItsArguments)
{
    ASSERT_TRUE(QFile::exists(builtRestarter()));
    EXPECT_EQ(RestarterVersion(builtRestarter()), QStringLiteral("2.7.0"));

    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("program.sh"));
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script takes its first argument as the output path and prints each remaining
        // argument in brackets, one per line, into a .tmp file that is then renamed, so the
        // polling loop below never reads a half-written file.
        f.write(
            "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$out.tmp\"\n"
            "mv \"$out.tmp\" \"$out\"\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The "program" that ends: a short-lived child whose id the restarter waits for.
    QProcess child;
    // A child that sleeps half a second gives the restarter a live process id to wait on; the
    // restarter is started while it still runs.
    child.start(QStringLiteral("sleep"), {QStringLiteral("0.5")});
    ASSERT_TRUE(child.waitForStarted());
    const QStringList command{script, out, QStringLiteral("with blank"), QStringLiteral("say \"hi\""),
                              QString()};
    QProcess restarter;
    // It is started in the program folder and keeps its log there, not beside itself
    // (an installed restarter's folder is not writable).
    restarter.setWorkingDirectory(dir.path());
    // Arguments: mode 0, the id to wait for, the whole quoted command as a single argument, then
    // free and /auto.
    restarter.start(builtRestarter(),
                    {QStringLiteral("0"), QString::number(child.processId()), QuoteCommandLine(command),
                     QStringLiteral("free"), QStringLiteral("/auto")});
    ASSERT_TRUE(restarter.waitForStarted());
    // Lets the child end so that the restarter's wait is over.
    child.waitForFinished(5000);
    ASSERT_TRUE(restarter.waitForFinished(15000));
    EXPECT_EQ(restarter.exitCode(), 0);
    QElapsedTimer waited;
    waited.start();
    // The restarted program can still be running when the restarter exits, so its output is polled
    // for up to ten seconds in 20 ms steps.
    while (!QFile::exists(out) && waited.elapsed() < 10000)
        QThread::msleep(20);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << "the program was not started again";
    // The empty QString survives as [], and /auto, given after free, reaches the restarted program
    // as an extra last argument.
    EXPECT_EQ(QString::fromUtf8(result.readAll()),
              QStringLiteral("[with blank]\n[say \"hi\"]\n[]\n[/auto]\n"));
    QFile log(dir.filePath(QStringLiteral("mvrs.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log lives in the working folder set above and names the script that was started.
    EXPECT_TRUE(log.readAll().contains("started " + script.toUtf8()));
}

TEST(Restart, PrepareNeedsAUsableRestarter)
{
    RecordingLog log;
    QTemporaryDir empty;
    RestartRequest request;
    // A folder without mvrs is refused: false, requested stays false, and the warning is logged in
    // red.
    EXPECT_FALSE(PrepareRestart(empty.path(), true, request));
    EXPECT_FALSE(request.requested);
    EXPECT_TRUE(log.contains(
        QStringLiteral("\r\n警告：mvrs.exe文件无效，无法自动重启，请前往官网下载最新程序"), LogColour::Red));

    QTemporaryDir folder;
    // The copy is named mvrs; the same request object is reused, so requested going from false to
    // true proves that this call set it.
    ASSERT_TRUE(QFile::copy(builtRestarter(), folder.filePath(QStringLiteral("mvrs"))));
    EXPECT_TRUE(PrepareRestart(folder.path(), true, request));
    EXPECT_TRUE(request.requested);
    EXPECT_EQ(request.parameter, QStringLiteral("/auto"));
}

TEST(Restart, FailedAccessesTriggerTheRestartCheckAtEveryStage)
{
    TestFolder folder;
    // Each insert returns the new row id; the plan row links the collection, key and publishing
    // rules through those ids.
    const int cj = folder.insert(QStringLiteral("rule_c"),
                                 {{QStringLiteral("Urllist"), QStringLiteral("http://x/")},
                                  {QStringLiteral("RLlisttitle"), QStringLiteral("<%fileid%>")},
                                  {QStringLiteral("pagesname"), QStringLiteral("p")},
                                  {QStringLiteral("pagesitem"), QStringLiteral("<@p@>正文<@/p@>")}});
    const int key = folder.insert(QStringLiteral("rule_key"), {});
    const int post =
        folder.insert(QStringLiteral("rule_post"), {{QStringLiteral("URLpost"), QStringLiteral("http://t/")},
                                                    {QStringLiteral("ptitle"), QStringLiteral("t")}});
    const QString plan =
        QString::number(folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("P")},
                                                               {QStringLiteral("rulecj"), cj},
                                                               {QStringLiteral("rulemg"), key},
                                                               {QStringLiteral("rulepost"), post}}));
    ProgramSettings settings;
    LoadBaseSettings(folder.db(), settings);
    settings.iniPath = QDir(folder.path()).filePath(QStringLiteral("Mossgrove.ini"));
    RecordingView view;
    view.plans << plan;
    view.checked[plan] = true;
    FakeClock clock;
    RecordingLog log;
    EmptyCollection collection; // every list page is empty: a failed access each time
    RefusingPublishing publishing;
    int restartChecks = 0;
    RestartRequest request;
    QTemporaryDir noRestarter;
    RunState state;
    // The middle RunHooks member is the restart hook; it counts its calls and can only fail, since
    // noRestarter stays empty.
    RunController controller(folder.db(), settings, state, view, view, clock, collection, publishing,
                             RunHooks{{},
                                      [&] {
                                          ++restartChecks;
                                          return PrepareRestart(noRestarter.path(), true, request);
                                      },
                                      {}});
    controller.state().restartFailedAccesses = 3;
    controller.state().autoMode = true;
    // Each stage runs in its own BeginRun/EndRun, and each empty list page adds one failed access,
    // so the count climbs one per stage.
    for (int stage = 0; stage < 5; ++stage) {
        controller.state().BeginRun();
        controller.state().currentPlanId = plan;
        controller.RunListStage();
        controller.state().EndRun();
    }
    // The limit is reached after three stages; the two stages after it each try to restart,
    // warn that they cannot, and go on.
    EXPECT_EQ(controller.state().failedAccessCount, 5);
    EXPECT_EQ(restartChecks, 2);
    // A failed restart check leaves the window open and the run going.
    EXPECT_FALSE(view.closeRequested);
    int warnings = 0;
    for (const auto& l : log.lines)
        warnings += l.text.contains(QStringLiteral("mvrs.exe文件无效")) ? 1 : 0;
    // One warning per failed check, matching restartChecks.
    EXPECT_EQ(warnings, 2);

    // With a usable restarter the next stage asks the window to close instead of running.
    QTemporaryDir withRestarter;
    ASSERT_TRUE(QFile::copy(builtRestarter(), withRestarter.filePath(QStringLiteral("mvrs"))));
    // A fresh RunState, so this controller starts from the values set below and not from the first
    // controller's five failures.
    RunState secondState;
    RunController second(
        folder.db(), settings, secondState, view, view, clock, collection, publishing,
        RunHooks{{}, [&] { return PrepareRestart(withRestarter.path(), true, request); }, {}});
    second.state().restartFailedAccesses = 3;
    // Preset to the limit, so the very first stage already meets it.
    second.state().failedAccessCount = 3;
    second.state().autoMode = true;
    second.state().BeginRun();
    second.state().currentPlanId = plan;
    second.RunListStage();
    // view is shared with the first controller, whose run left closeRequested false, so true here
    // comes from this stage; stop is set as well, so the run ends.
    EXPECT_TRUE(view.closeRequested);
    EXPECT_TRUE(request.requested);
    EXPECT_EQ(request.parameter, QStringLiteral("/auto"));
    EXPECT_TRUE(second.state().stop);
}

#include "run/fakes.h"
#include "run/runsetup.h"
#include "run/session.h"
#include "support/fixturesite.h"
#include "support/loopbackserver.h"
#include "support/testdb.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

// The run a front end gets has one set of run flags: the controller's stop is the one the
// engine's steps consult, so a stopped list page is neither tried again nor stored.
TEST(BuildRun, StopReachesTheEnginesSteps)
{
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    RecordingLog log;
    TestFolder folder;
    LoopbackServer server;
    FixtureSite site{server};
    const QString plan = QString::number(site.CreatePlan(folder).plan);
    // Failed accesses are tried again, and a request waits long: only the stop ends it.
    folder.exec(QStringLiteral("UPDATE base SET trymax=2, readtimeout=60"));
    AppSession session(folder.path(), {QStringLiteral("mossgrove")});
    QString error;
    ASSERT_TRUE(session.open(&error)) << error.toStdString();
    RecordingView view;
    view.plans << plan;
    view.checked[plan] = true;
    const std::unique_ptr<RunParts> run = BuildRun(session, view, view);
    run->state().currentPlanId = plan;

    server.hold("/list_1.htm");
    bool stopped = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!stopped && server.heldCount() > 0) {
            stopped = true;
            run->controller().Stop();
            server.releaseHeld(); // a request made after the stop is answered at once
        }
    });
    poll.start(5);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(run->controller().ManualListStage());
    poll.stop();
    EXPECT_TRUE(stopped);
    EXPECT_LT(clock.elapsed(), 20000);
    int listRequests = 0;
    for (const HttpRequest& r : server.requests())
        listRequests += r.path == "/list_1.htm" ? 1 : 0;
    EXPECT_EQ(listRequests, 1);
    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM list")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_FALSE(run->state().busy);
}

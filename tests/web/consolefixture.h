/*
 * Seeds a test database with one collection rule, one keyword rule and one publishing rule, then
 * two plans in the first plan group: "good" with the publishing rule and "broken" with none. The
 * constructor builds the RunController over fakes: a fake clock, scripted collection and
 * publishing, and a recording view wrapped in a WebRunView. No console runs until startConsole()
 * is called, and client stays null until then. Members are destroyed in reverse order, so the
 * client goes first, then the console, which holds a reference to *controller, and then the
 * controller.
 */
#pragma once

#include "httpclient.h"
#include "run/fakes.h"
#include "run/runcontroller.h"
#include "storage/database.h"
#include "support/testdb.h"
#include "web/webconsole.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace mossgrove::test {

class WebConsoleTest : public ::testing::Test
{
protected:
    WebConsoleTest()
    {
        const int cj = folder.insert(QStringLiteral("rule_c"),
                                     {{QStringLiteral("name"), QStringLiteral("cj")},
                                      {QStringLiteral("Urllist"), QStringLiteral("http://127.0.0.1:9/list")},
                                      {QStringLiteral("RLlisttitle"), QStringLiteral("<%fileid%>")},
                                      {QStringLiteral("pagesname"), QStringLiteral("p1")},
                                      {QStringLiteral("pagesitem"), QStringLiteral("<@p1@>正文<@/p1@>")}});
        const int key =
            folder.insert(QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("k")}});
        const int post = folder.insert(QStringLiteral("rule_post"),
                                       {{QStringLiteral("name"), QStringLiteral("w")},
                                        {QStringLiteral("URLpost"), QStringLiteral("http://t/")},
                                        {QStringLiteral("ptitle"), QStringLiteral("title")}});
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT g_id FROM glist WHERE g_type='plan'"));
        // Falls back to group 0 when the database has no plan group.
        const int group = q.next() ? q.value(0).toInt() : 0;
        // Each plan id is also added to inner.plans, so the recording view knows both plans.
        const auto addPlan = [&](const QString& name, const QVariant& rulepost) {
            const QString id =
                QString::number(folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), name},
                                                                       {QStringLiteral("g_id"), group},
                                                                       {QStringLiteral("rulecj"), cj},
                                                                       {QStringLiteral("rulemg"), key},
                                                                       {QStringLiteral("rulepost"), rulepost},
                                                                       {QStringLiteral("plandelay"), 3}}));
            inner.plans << id;
            return id;
        };
        good = addPlan(QStringLiteral("good"), post);
        // A null QVariant leaves rulepost empty: this plan has no publishing rule.
        broken = addPlan(QStringLiteral("broken"), QVariant());
        LoadBaseSettings(folder.db(), settings);
        // The ini path lies inside the temporary folder, so nothing the settings write reaches
        // outside it.
        settings.iniPath = QDir(folder.path()).filePath(QStringLiteral("Mossgrove.ini"));
        controller = std::make_unique<RunController>(folder.db(), settings, state, view, view, clock,
                                                     collection, publishing, RunHooks{[] {}, {}, {}});
    }

    // Starts a console on a free loopback port; a client for it follows.
    void startConsole(WebConsoleConfig config = {})
    {
        console = std::make_unique<WebConsole>(*controller, view, folder.db(), settings, config);
        QString error;
        // On failure the ASSERT returns from this function, so client stays null.
        ASSERT_TRUE(console->start(&error)) << error.toStdString();
        client = std::make_unique<WebClient>(console->url());
    }

    // Lets a queued button handler run, as the event loop would after a click.
    static void settle()
    {
        // Three passes over the event queue, so work that a handler queues in turn also gets to
        // run.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    TestFolder folder;
    ProgramSettings settings;
    RecordingView inner;
    WebRunView view{inner, inner};
    FakeClock clock;
    ScriptedCollection collection;
    ScriptedPublishing publishing;
    RunState state;
    // Declared before console, which refers to it, so it outlives the console.
    std::unique_ptr<RunController> controller;
    std::unique_ptr<WebConsole> console;
    std::unique_ptr<WebClient> client;
    QString good, broken;
};

} // namespace mossgrove::test

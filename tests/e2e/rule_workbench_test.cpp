// The console rule workbench on the demo's collection rule against the running demo
// source site: it prints the list analysis, exactly the lines the rule editor's
// information window gets from the same test, and stores nothing.

#include "base/clock.h"
#include "demosite.h"
#include "engine/collect/ruletest.h"
#include "engine/enginecontext.h"
#include "storage/database.h"
#include "storage/loaders.h"
#include "storage/settings.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace e2e;
using namespace mossgrove;

namespace {

// The report as one text, each line as the console prints it.
struct TextSink : LogSink
{
    QString text;
    void line(Pane, const QString& line, LogColour) override
    {
        QString plain = line;
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (plain.endsWith(u'\n'))
            plain.chop(1);
        text += plain + u'\n';
    }
};

struct NoxRun
{
    int code = -1;
    QString out;
};

NoxRun nox(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral(MOSSGROVE_E2E_NOX), arguments);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

} // namespace

TEST(RuleWorkbench, PrintsTheListAnalysisOfTheDemoRule)
{
    const QString work = QDir(QStringLiteral(MOSSGROVE_E2E_WORK)).filePath(QStringLiteral("e2e-workbench"));
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    DemoSite site(work);
    std::map<QString, QString> ready = site.waitReady(20000);
    ASSERT_FALSE(ready.empty()) << "the demo sites did not come up";
    const QString folder = ready[QStringLiteral("folder")];

    Database db;
    QString error;
    ASSERT_TRUE(db.open(QDir(folder).filePath(QStringLiteral("mv.mdb")), &error)) << S(error);
    QSqlQuery q(db.handle());
    q.prepare(QStringLiteral(
        "SELECT p.rulecj, c.Urllist FROM plan p JOIN rule_c c ON c.id=p.rulecj WHERE p.id=:p"));
    q.bindValue(QStringLiteral(":p"), ready[QStringLiteral("plan")]);
    ASSERT_TRUE(q.exec() && q.next());
    const QString rule = q.value(0).toString();
    const QString urllist = q.value(1).toString();

    const NoxRun run = nox({QStringLiteral("--folder"), folder, QStringLiteral("--test-rule"), rule});
    ASSERT_EQ(run.code, 0) << S(run.out);
    EXPECT_TRUE(run.out.contains(QStringLiteral(">>列表网址：\n") + ready[QStringLiteral("source")] + u'\n'))
        << S(run.out);
    const QString analysis = run.out.section(QStringLiteral(">>列表分析结果：\n"), 1);
    EXPECT_EQ(analysis.count(QStringLiteral("文章地址（<%fileid%>）：")), 10) << S(run.out);
    EXPECT_TRUE(analysis.startsWith(
        QStringLiteral("文章地址（<%fileid%>）：\nart/1.htm\n文章标题（<%title%>）：\n春茶采摘的时节\n\n")))
        << S(analysis);
    EXPECT_TRUE(analysis.contains(QStringLiteral("art/10.htm\n文章标题（<%title%>）：\n山间茶园一日\n")));
    EXPECT_TRUE(run.out.endsWith(QString(88, u'=') + u'\n'));

    // The window's report of the same test on the same rule, line for line.
    ProgramSettings settings;
    PrepareLocalSettings(db.handle(), settings, folder);
    LoadBaseSettings(db.handle(), settings);
    TRDataCj cj;
    LoadCollectionRule(db.handle(), cj, rule, settings.base.istrimrule);
    ASSERT_TRUE(cj.loaded) << S(cj.error);
    RunState state;
    EngineContext ctx{db.handle(), settings, state, SystemClock(), folder};
    TextSink window;
    ASSERT_TRUE(TestListRule(ctx, cj, ListTest::Analysis, window));
    EXPECT_TRUE(run.out.endsWith(window.text)) << S(window.text);

    // Tested again, the rule still starts with its first list page: nothing was stored.
    const NoxRun again = nox({QStringLiteral("--folder"), folder, QStringLiteral("--test-rule"), rule,
                              QStringLiteral("--step"), QStringLiteral("article-url")});
    ASSERT_EQ(again.code, 0) << S(again.out);
    EXPECT_TRUE(
        again.out.contains(QStringLiteral(">>列表网址：\n") + ready[QStringLiteral("source")] + u'\n'));
    EXPECT_TRUE(again.out.contains(QStringLiteral(">>文章网址合成：\n")));
    QSqlQuery after(db.handle());
    after.exec(QStringLiteral("SELECT Urllist FROM rule_c WHERE id=") + rule);
    ASSERT_TRUE(after.next());
    EXPECT_EQ(after.value(0).toString(), urllist);

    // An unknown rule and a test that stops with its message have their own exit codes.
    EXPECT_EQ(
        nox({QStringLiteral("--folder"), folder, QStringLiteral("--test-rule"), QStringLiteral("999")}).code,
        4);
    const NoxRun item = nox({QStringLiteral("--folder"), folder, QStringLiteral("--test-rule"), rule,
                             QStringLiteral("--step"), QStringLiteral("item"), QStringLiteral("作者"),
                             QStringLiteral("--input"), QDir(folder).filePath(QStringLiteral("mv.mdb"))});
    EXPECT_EQ(item.code, 8);
    EXPECT_TRUE(item.out.contains(QStringLiteral("请选择需要测试的数据项")));
}

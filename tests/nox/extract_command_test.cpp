// mossgrove-nox --extract --json: one JSON object per page and line, for files and for
// addresses fetched like the engine fetches pages, with the exit code saying whether
// every page gave an article.

#include "support/loopbackserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace mossgrove {
namespace {

const QString kCorpus = QStringLiteral(MOSSGROVE_TEST_FIXTURES "/extract/");

QByteArray fixture(const QString& name)
{
    QFile f(kCorpus + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ExtractCommand, JsonLinesForFilesAndAddresses)
{
    test::LoopbackServer server;
    ASSERT_TRUE(server.ready());
    // A GBK page whose answer names no charset: the engine's detection reads it.
    const QByteArray gbk = fixture(QStringLiteral("17-library-oldportal-gbk-undeclared.html"));
    ASSERT_FALSE(gbk.isEmpty());
    server.fixture("/a.htm", gbk, "text/html");

    const QString file = kCorpus + QStringLiteral("08-noodle-forum-gbk-undeclared.html");
    const QString url = QString::fromLatin1(server.url("/a.htm"));
    const QString missing = kCorpus + QStringLiteral("no-such-page.html");
    QProcess p;
    p.start(QStringLiteral(MOSSGROVE_NOX),
            {QStringLiteral("--extract"), QStringLiteral("--json"), file, url, missing});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 10); // the missing file
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    ASSERT_EQ(lines.size(), 4); // three objects and the final line break
    EXPECT_TRUE(lines.last().isEmpty());

    const struct
    {
        QString source, title, date, author, textStart;
        bool error;
    } want[] = {
        {file, QStringLiteral("一碗热干面里的老城记忆"), QStringLiteral("2024-11-23 21:47:00"),
         QStringLiteral("阿舟"), QStringLiteral("每次回到老城"), false},
        {url, QStringLiteral("市图书馆夜间开放时间延长至22点 首月接待读者三万人次"),
         QStringLiteral("2025-08-01 18:40:00"), QStringLiteral("孙悦"), QStringLiteral("从7月1日起"), false},
        {missing, {}, {}, {}, {}, true},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].source.toStdString());
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(lines.at(i), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines.at(i).toStdString();
        for (const char* key : {"source", "title", "text", "html", "date", "author"})
            EXPECT_TRUE(o.value(QLatin1String(key)).isString()) << key;
        EXPECT_EQ(o.value(QStringLiteral("source")).toString(), want[i].source);
        EXPECT_EQ(o.value(QStringLiteral("title")).toString(), want[i].title);
        EXPECT_EQ(o.value(QStringLiteral("date")).toString(), want[i].date);
        EXPECT_EQ(o.value(QStringLiteral("author")).toString(), want[i].author);
        EXPECT_TRUE(o.value(QStringLiteral("text")).toString().startsWith(want[i].textStart));
        EXPECT_EQ(o.contains(QStringLiteral("error")), want[i].error);
        if (!want[i].error) {
            EXPECT_TRUE(o.value(QStringLiteral("html")).toString().startsWith(QStringLiteral("<p>")));
        }
    }
}

} // namespace
} // namespace mossgrove

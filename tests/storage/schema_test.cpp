/*
 * Tests the database created on first start: which tables exist, the base settings, the column
 * defaults of new rows, case-insensitive lookups, refusal to create over an existing file, the
 * ReadBool helper, and failure to open a file that is not a database. TestFolder provides a fresh
 * delivered database for each test, and the remaining tests work in temporary folders.
 */
#include "net/useragent.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "support/testdb.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

TEST(Schema, DeliveredDatabaseHasTablesDefaultsAndGroups)
{
    TestFolder f;
    QSqlQuery q(f.db());
    // Each table must accept a SELECT, whether or not it holds rows.
    for (const char* table : {"base", "plan", "rule_c", "rule_key", "rule_post", "list", "glist"})
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(QLatin1String(table)))) << table;

    // Settings live in exactly one base row.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM base")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM base")) && q.next());
    EXPECT_EQ(q.value(QStringLiteral("softver")).toString(), QStringLiteral("2.9"));
    EXPECT_EQ(q.value(QStringLiteral("productver")).toInt(), kDeliveredProductNumber);
    EXPECT_EQ(q.value(QStringLiteral("trymax")).toInt(), 1);
    EXPECT_TRUE(ReadBool(q.value(QStringLiteral("istrimrule"))));
    EXPECT_FALSE(ReadBool(q.value(QStringLiteral("proxyget"))));
    EXPECT_EQ(q.value(QStringLiteral("acceptlan")).toString(), QStringLiteral("zh-CN"));
    EXPECT_TRUE(q.value(QStringLiteral("delaytime")).isNull()); // read as 30
    // A browser's User-Agent from the first start: many sites refuse requests without one.
    EXPECT_EQ(q.value(QStringLiteral("userAgent")).toString(), QString::fromLatin1(kDefaultUserAgent));

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT g_type FROM glist ORDER BY g_id")));
    QStringList kinds;
    while (q.next())
        kinds << q.value(0).toString();
    // One delivered group per type, in g_id order.
    EXPECT_EQ(kinds, QStringList({"plan", "cj", "key", "post"}));
}

TEST(Schema, ColumnDefaultsOfNewRows)
{
    TestFolder f;
    const int rule = f.insert(QStringLiteral("rule_c"), {{QStringLiteral("name"), QStringLiteral("r")}});
    const int post = f.insert(QStringLiteral("rule_post"), {{QStringLiteral("name"), QStringLiteral("p")}});
    const int key = f.insert(QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("k")}});
    const int plan = f.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("p")}});
    // Taken two seconds early so that a timestamp stored to whole seconds still falls inside the
    // window.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    const int article = f.insert(QStringLiteral("list"), {{QStringLiteral("title"), QStringLiteral("t")}});
    QSqlQuery q(f.db());

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM rule_c WHERE id=%1").arg(rule)) && q.next());
    // Rule defaults include multi-line text values joined with CRLF.
    EXPECT_EQ(q.value(QStringLiteral("ljxzlw")).toString(), QStringLiteral("mailto:\r\njavascript:"));
    EXPECT_EQ(q.value(QStringLiteral("userparaname")).toString(),
              QStringLiteral("缩略图\r\n标题\r\n正文\r\n文章网址"));
    EXPECT_EQ(q.value(QStringLiteral("subpagemax")).toInt(), 500);
    EXPECT_EQ(q.value(QStringLiteral("spcodevalid")).toInt(), 1);
    EXPECT_TRUE(ReadBool(q.value(QStringLiteral("isurlencode"))));
    // New rules open a connection per request until the person allows reuse.
    EXPECT_FALSE(q.value(QStringLiteral("reuseconn")).isNull());
    EXPECT_FALSE(ReadBool(q.value(QStringLiteral("reuseconn"))));

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM rule_post WHERE id=%1").arg(post)) && q.next());
    EXPECT_EQ(q.value(QStringLiteral("ftpproxyport")).toInt(), 80);
    EXPECT_TRUE(q.value(QStringLiteral("FTPport")).isNull());  // read as 21
    EXPECT_EQ(q.value(QStringLiteral("certmode")).toInt(), 0); // a new rule verifies its target
    EXPECT_FALSE(q.value(QStringLiteral("reuseconn")).isNull());
    EXPECT_FALSE(ReadBool(q.value(QStringLiteral("reuseconn"))));

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM rule_key WHERE id=%1").arg(key)) && q.next());
    EXPECT_EQ(q.value(QStringLiteral("wordsplit")).toString(), QStringLiteral("="));
    EXPECT_EQ(q.value(QStringLiteral("psortlevel")).toInt(), 1);

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM plan WHERE id=%1").arg(plan)) && q.next());
    EXPECT_TRUE(ReadBool(q.value(QStringLiteral("delerrfile"))));
    EXPECT_TRUE(q.value(QStringLiteral("rulecj")).isNull());

    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM list WHERE id=%1").arg(article)) && q.next());
    EXPECT_FALSE(ReadBool(q.value(QStringLiteral("actionflag"))));
    EXPECT_EQ(q.value(QStringLiteral("errflag")).toInt(), 0);
    const QString stamp = q.value(QStringLiteral("posttime")).toString();
    // posttime is filled by default and must parse with the program's timestamp format.
    const QDateTime posted = QDateTime::fromString(stamp, QString::fromLatin1(kDateTimeFormat));
    ASSERT_TRUE(posted.isValid()) << stamp.toStdString();
    EXPECT_GE(posted, before);
    // The stamp must lie within two seconds either side of the insert.
    EXPECT_LE(posted, QDateTime::currentDateTime().addSecs(2));
}

TEST(Schema, LookupsIgnoreAsciiCaseLikeTheOriginalEngine)
{
    TestFolder f;
    // Stored with mixed ASCII case so the queries below can look them up in other cases.
    f.insert(QStringLiteral("list"), {{QStringLiteral("title"), QStringLiteral("Hello World")},
                                      {QStringLiteral("link"), QStringLiteral("HTTP://Example.test/A")}});
    f.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("Daily")}});
    QSqlQuery q(f.db());
    // The bound values differ from the stored ones only in ASCII case, and one row must still
    // match.
    q.prepare(QStringLiteral("SELECT count(*) FROM list WHERE title=:t AND link=:l"));
    q.bindValue(QStringLiteral(":t"), QStringLiteral("hello world"));
    q.bindValue(QStringLiteral(":l"), QStringLiteral("http://example.test/a"));
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    q.prepare(QStringLiteral("SELECT count(*) FROM plan WHERE name=:n"));
    q.bindValue(QStringLiteral(":n"), QStringLiteral("DAILY"));
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST(Schema, CreateRefusesToOverwrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mv.mdb"));
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("user data");
    }
    QString error;
    EXPECT_FALSE(CreateDeliveredDatabase(path, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile check(path);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // The refused create left the existing bytes untouched.
    EXPECT_EQ(check.readAll(), QByteArray("user data"));
}

TEST(Database, ReadBoolAcceptsEveryStoredForm)
{
    // Truth is accepted as 1, -1, "True", "true" or "-1"; 0, "0", "False", NULL and an empty
    // string all read as false.
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(1), true},
        {QVariant(-1), true},
        {QVariant(0), false},
        {QVariant(QStringLiteral("True")), true},
        {QVariant(QStringLiteral("true")), true},
        {QVariant(QStringLiteral("False")), false},
        {QVariant(QStringLiteral("-1")), true},
        {QVariant(QStringLiteral("0")), false},
        {QVariant(), false},
        {QVariant(QStringLiteral("")), false},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ReadBool(value), expected) << value.toString().toStdString();
}

TEST(Database, OpenFailsOnAFileThatIsNotADatabase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mv.mdb"));
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' stand in for a file that is not a database.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    Database db(QStringLiteral("junk"));
    QString error;
    EXPECT_FALSE(db.open(path, &error));
    EXPECT_FALSE(error.isEmpty());
    // A failed open leaves the object closed and reports an error text.
    EXPECT_FALSE(db.isOpen());
}

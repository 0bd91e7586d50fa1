/*
 * Copies a delivered file store to a fresh PostgreSQL database and back into a new file, checking
 * that every row survives the round trip. It also checks that the server store keeps numbering and
 * matching names as the file does, and that copying or creating into a store that already holds
 * work is refused. The fixture uses the run's shared server if there is one, else starts one for
 * the suite, and each test gets a newly named database on it. dump reads all tables in a fixed
 * order, so two stores compare as plain lists of strings.
 */
#include "storage/database.h"
#include "storage/dialect.h"
#include "storage/schema.h"
#include "storage/storecopy.h"
#include "support/pgserver.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace mossgrove;
using mossgrove::test::PostgresServer;

namespace {

// The run's server when the whole suite uses one, else one of this test's own.
class StoreCopy : public ::testing::Test
{
protected:
    // One server for the suite's tests when the run has none of its own.
    static void SetUpTestSuite()
    {
        // A suite-owned server is started only when the run has no shared one and the server
        // programs are installed; otherwise SetUp skips.
        if (!PostgresServer::Shared() && PostgresServer::Installed())
            own = std::make_unique<PostgresServer>();
    }
    static void TearDownTestSuite() { own.reset(); }

    void SetUp() override
    {
        server = PostgresServer::Shared();
        if (!server) {
            if (!own)
                GTEST_SKIP() << "PostgreSQL variant skipped: the server programs or Qt's driver are missing";
            // A server that was started but never came up fails the test with its reported problem
            // instead of skipping.
            ASSERT_TRUE(own->ready()) << own->problem().toStdString();
            server = own.get();
        }
    }

    QString freshServerDatabase()
    {
        static int n = 0;
        // The process id and a rising counter keep database names apart between concurrent runs
        // and between tests of one run.
        const QString name = QStringLiteral("copy_%1_%2").arg(::getpid()).arg(++n);
        EXPECT_TRUE(server->createDatabase(name)) << server->problem().toStdString();
        return server->url(name);
    }

    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }

    static inline std::unique_ptr<PostgresServer> own;
    PostgresServer* server = nullptr;
    QTemporaryDir dir;
};

// Values bind in order to the ? placeholders. The ASSERT macros need a void function and, on
// failure, return only from here, showing the SQL.
void run(Database& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db.handle());
    ASSERT_TRUE(q.prepare(sql)) << sql.toStdString();
    for (const QVariant& v : values)
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << sql.toStdString();
}

// Every row of every table, as text with NULL kept apart, in id order.
QStringList dump(const QString& address)
{
    Database db(QStringLiteral("dump"));
    QString error;
    EXPECT_TRUE(db.open(address, &error)) << error.toStdString();
    QStringList rows;
    for (const QString& table : SchemaTables()) {
        QSqlQuery q(db.handle());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table)));
        while (q.next()) {
            QStringList cells;
            const QSqlRecord r = q.record();
            // Column names are lowered so that stores reporting them in different case still
            // compare equal, and <null> keeps a NULL apart from any text.
            for (int i = 0; i < r.count(); ++i)
                cells << r.fieldName(i).toLower() + u'=' +
                             (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << table + u':' + cells.join(u'|');
        }
    }
    return rows;
}

} // namespace

TEST_F(StoreCopy, FileToServerAndBackGivesTheSameRows)
{
    const QString source = file(QStringLiteral("mv.mdb"));
    QString error;
    ASSERT_TRUE(CreateDeliveredDatabase(source, &error)) << error.toStdString();
    {
        Database db(QStringLiteral("fill"));
        ASSERT_TRUE(db.open(source, &error));
        // Non-Latin text, a set flag and a NULL announcement must all come through the copy
        // unchanged.
        run(db, QStringLiteral("UPDATE base SET username=?, isauto=1, Reserve1=NULL"),
            {QStringLiteral("管理员")});
        // Single and double quotes in a value exercise the copy's quoting.
        run(db, QStringLiteral("INSERT INTO glist (g_name, g_type) VALUES (?, 'plan')"),
            {QStringLiteral("O'Brien \"组\"")});
        for (int i = 1; i <= 3; ++i)
            run(db, QStringLiteral("INSERT INTO plan (name, g_id, istime, autotime) VALUES (?, 1, ?, ?)"),
                {QStringLiteral("方案%1").arg(i), i % 2, QStringLiteral("08:00\r\n22:00")});
        run(db, QStringLiteral("DELETE FROM plan WHERE id=2")); // ids keep their gap
        run(db, QStringLiteral("INSERT INTO rule_c (name, g_id, Urllist, getall) VALUES ('Rule', 2, ?, 1)"),
            {QStringLiteral("http://a/\r\nhttp://b/?q=1&r='x'")});
        run(db, QStringLiteral("INSERT INTO rule_key (name, g_id, logow, logoh) VALUES ('k', 3, 0.1, 12.5)"));
        run(db, QStringLiteral("INSERT INTO rule_post (name, g_id, FTPport) VALUES ('p', 4, 21)"));
        run(db,
            QStringLiteral(
                "INSERT INTO list (planid, title, link, actionflag, posttime) VALUES (3, ?, ?, 1, ?)"),
            {QStringLiteral("标题 Ü"), QStringLiteral("http://a/1"), QStringLiteral("2024-02-29 23:59:59")});
        // An empty title next to a NULL hashlink checks that the dump, and so the copy, keeps the
        // two apart.
        run(db, QStringLiteral(
                    "INSERT INTO list (planid, title, link, hashlink) VALUES (1, '', 'http://a/2', NULL)"));
    }
    const QStringList before = dump(source);
    ASSERT_EQ(before.size(), 13); // base 1, groups 5, plans 2, one rule of each kind, articles 2

    const QString server = freshServerDatabase();
    ASSERT_TRUE(CopyStore(source, server, &error)) << error.toStdString();
    const QString back = file(QStringLiteral("back.mdb"));
    ASSERT_TRUE(CopyStore(server, back, &error)) << error.toStdString();
    // The file that came back through the server is compared with the original, which covers both
    // directions of CopyStore.
    EXPECT_EQ(dump(back), before);

    // The server store goes on numbering after the copied ids, and looks names up
    // without regard to letter case, as the file does.
    Database db(QStringLiteral("after"));
    ASSERT_TRUE(db.open(server, &error)) << error.toStdString();
    QSqlQuery q(db.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO plan (name) VALUES ('new')")));
    // Plans 1 and 3 were copied, so the next id is 4, not the 2 that the deletion left free.
    EXPECT_EQ(SqlDialect::of(db.handle()).insertedId(db.handle(), q).toInt(), 4);
    // The stored name is Rule, and the query asks for RULE.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT id FROM rule_c WHERE name='RULE'")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_F(StoreCopy, RefusesATargetThatHoldsWorkAndLeavesItUntouched)
{
    const QString source = file(QStringLiteral("mv.mdb"));
    QString error;
    ASSERT_TRUE(CreateDeliveredDatabase(source, &error)) << error.toStdString();
    const QString server = freshServerDatabase();
    ASSERT_TRUE(CreateStore(server, &error)) << error.toStdString();
    // A freshly created store is empty enough; the second copy finds the first one's plan.
    {
        Database db(QStringLiteral("fill"));
        ASSERT_TRUE(db.open(source, &error));
        run(db, QStringLiteral("INSERT INTO plan (name) VALUES ('a')"));
    }
    // Copying into a store that CreateStore just made still succeeds, because it holds no plans
    // yet.
    ASSERT_TRUE(CopyStore(source, server, &error)) << error.toStdString();
    const QStringList copied = dump(server);
    // The second copy finds the plan the first one brought, so it refuses, names the table in its
    // error and changes no row.
    EXPECT_FALSE(CopyStore(source, server, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("plan"))) << error.toStdString();
    EXPECT_EQ(dump(server), copied);
    // CreateStore likewise refuses a target that already holds a store.
    EXPECT_FALSE(CreateStore(server, &error));

    // A failed copy into a new file leaves no file behind.
    const QString target = file(QStringLiteral("none.mdb"));
    // The source file does not exist.
    EXPECT_FALSE(CopyStore(file(QStringLiteral("missing.mdb")), target, &error));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// The loaders keep their statements prepared with the connection; what they read must
// still be the table as it is now.
#include "storage/article.h"
#include "storage/loaders.h"
#include "storage/settings.h"
#include "storage/statements.h"
#include "support/testdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

namespace {

QString planName(const QSqlDatabase& db, int id)
{
    TRDataPlan plan;
    LoadPlan(db, plan, QString::number(id));
    EXPECT_TRUE(plan.loaded) << plan.error.toStdString();
    return plan.name;
}

} // namespace

// Edits through the loaders' own connection and through another one (a configuration
// window of another process on the same store) are read by the next load.
TEST(KeptQueries, EditsFromAnyConnectionAreReadAtTheNextLoad)
{
    TestFolder f;
    const int id = f.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("一")}});
    ProgramSettings settings;
    LoadBaseSettings(f.db(), settings);
    EXPECT_EQ(planName(f.db(), id), QStringLiteral("一"));

    f.exec(QStringLiteral("UPDATE plan SET name='二'"));
    EXPECT_EQ(planName(f.db(), id), QStringLiteral("二"));

    Database other(QStringLiteral("kept-other"));
    QString error;
    ASSERT_TRUE(other.open(f.dbPath(), &error)) << error.toStdString();
    QSqlQuery q(other.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE plan SET name='三'"))) << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE base SET readtimeout=17")))
        << q.lastError().text().toStdString();
    EXPECT_EQ(planName(f.db(), id), QStringLiteral("三"));
    LoadBaseSettings(f.db(), settings);
    EXPECT_EQ(settings.base.readtimeout, 17);

    // A row that went away is not found, one that came is.
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM plan")));
    TRDataPlan gone;
    LoadPlan(f.db(), gone, QString::number(id));
    EXPECT_FALSE(gone.loaded);
    EXPECT_EQ(gone.error, QStringLiteral("未找到该方案"));
}

// A table rebuilt with its columns in another order under a kept statement: every value
// still comes from its own column.
TEST(KeptQueries, ColumnsThatMovedAreFollowed)
{
    TestFolder f;
    const int id = f.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("原")},
                                                     {QStringLiteral("plandelay"), 7}});
    TRDataPlan before;
    LoadPlan(f.db(), before, QString::number(id));
    ASSERT_TRUE(before.loaded);
    EXPECT_EQ(before.plandelay, 7);

    f.exec(QStringLiteral("ALTER TABLE plan RENAME TO plan_old"));
    f.exec(QStringLiteral("CREATE TABLE plan AS SELECT plandelay, chkmode, name, id FROM plan_old"));
    f.exec(QStringLiteral("UPDATE plan SET plandelay=9, chkmode=2"));
    TRDataPlan after;
    LoadPlan(f.db(), after, QString::number(id));
    ASSERT_TRUE(after.loaded) << after.error.toStdString();
    EXPECT_EQ(after.id, id);
    EXPECT_EQ(after.name, QStringLiteral("原"));
    EXPECT_EQ(after.plandelay, 9);
    EXPECT_EQ(after.chkmode, 2);
    EXPECT_FALSE(after.rulecj.has_value()); // a column the table no longer has
}

// A connection closed and opened again without going through Database (as a tool might)
// still loads, and a statement borrowed further up the stack does not stop a nested load
// of the same table.
TEST(KeptQueries, ReopenedConnectionAndNestedUse)
{
    TestFolder f;
    const int id = f.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("甲")}});
    QSqlDatabase db = f.db();
    EXPECT_EQ(planName(db, id), QStringLiteral("甲"));
    db.close();
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    EXPECT_EQ(planName(db, id), QStringLiteral("甲"));

    KeptQuery outer(db, QStringLiteral("SELECT * FROM plan WHERE id=?"));
    ASSERT_TRUE(outer.exec({id})) << outer.errorText().toStdString();
    ASSERT_TRUE(outer.next());
    EXPECT_EQ(planName(db, id), QStringLiteral("甲"));
    EXPECT_EQ(outer.row().value("name").toString(), QStringLiteral("甲"));
    EXPECT_FALSE(outer.next());
}

// The list store's statements bind values as Qt does (a null text is NULL, an empty one
// is not), run inside the connection's transaction, and a look-up left on a row neither
// blocks the next run nor the commit.
TEST(SqlStatements, BindLikeQtAndKeepToTheTransaction)
{
    {
        // The fast path is taken where it can be: a driver change that silently turned
        // it off would show only in the benchmarks.
        TestFolder folder;
        EXPECT_EQ(ReadsSqliteDirectly(folder.db()), !folder.onServer());
    }
    TestFolder f;
    QSqlDatabase db = f.db();
    ASSERT_TRUE(db.transaction());
    SqlStatement insert(db);
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO list(planid,title,link,litpic,paras) "
                                              "VALUES(:planid,:title,:link,:litpic,:paras)")))
        << insert.lastError().text().toStdString();
    SqlStatement lookup(db);
    ASSERT_TRUE(lookup.prepare(QStringLiteral("SELECT id FROM list WHERE link=:link LIMIT 1")));
    insert.bindValue(QStringLiteral(":planid"), 7);
    for (int i = 1; i <= 2; ++i) {
        const QString link = QStringLiteral("http://h/%1").arg(i);
        lookup.bindValue(QStringLiteral(":link"), link);
        ASSERT_TRUE(lookup.exec());
        EXPECT_FALSE(lookup.next());
        insert.bindValue(QStringLiteral(":title"), QStringLiteral("标题%1").arg(i));
        insert.bindValue(QStringLiteral(":link"), link);
        insert.bindValue(QStringLiteral(":litpic"), QString());
        insert.bindValue(QStringLiteral(":paras"), QStringLiteral(""));
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    // Left on its row, then run again with another value.
    lookup.bindValue(QStringLiteral(":link"), QStringLiteral("HTTP://H/1")); // the column ignores case
    ASSERT_TRUE(lookup.exec());
    ASSERT_TRUE(lookup.next());
    const QVariant first = lookup.value(0);
    lookup.bindValue(QStringLiteral(":link"), QStringLiteral("http://h/2"));
    ASSERT_TRUE(lookup.exec());
    ASSERT_TRUE(lookup.next());
    EXPECT_NE(lookup.value(0).toLongLong(), first.toLongLong());
    ASSERT_TRUE(db.commit()) << db.lastError().text().toStdString();

    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT planid, title, litpic IS NULL, paras IS NULL, paras FROM list "
                                      "ORDER BY id")));
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 7);
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("标题%1").arg(i));
        EXPECT_TRUE(ReadBool(q.value(2)));
        EXPECT_FALSE(ReadBool(q.value(3)));
        EXPECT_EQ(q.value(4).toString(), QString());
    }
    EXPECT_FALSE(q.next());

    // A statement that cannot run says why.
    SqlStatement broken(db);
    EXPECT_FALSE(broken.prepare(QStringLiteral("SELECT nothing FROM nowhere")));
    EXPECT_FALSE(broken.lastError().text().isEmpty());
}

// A kept statement reads a text as Qt's own driver reads it, whatever bytes the file holds
// for it: plain UTF-8 and everything a decoder might take its own way.
TEST(KeptQueries, TextsReadAsQtsDriverReadsThem)
{
    TestFolder f;
    if (f.onServer())
        GTEST_SKIP() << "the bytes are SQLite's";
    const char* const hexTexts[] = {
        // ASCII, empty, a NUL and control characters
        "616263",
        "",
        "6100620a0d09",
        // 一二; outside the BMP (a surrogate pair)
        "e4b880e4ba8c",
        "f09f9880",
        // two-, three- and four-byte forms at their edges, U+FFFD among them
        "c2a0c3bfdfbf",
        "e0a080efbfbd",
        "f0908080f48fbfbd",
        // a byte order mark first and later; noncharacters
        "efbbbf61",
        "61efbbbf",
        "efbfbe",
        "efbfbf",
        "efb790",
        // overlong forms; surrogates; past U+10FFFF; bytes never used
        "c080",
        "e08080",
        "f0808080",
        "eda080",
        "edbfbf",
        "f4908080",
        "f5808080",
        "ff",
        // stray and cut-off continuations; a lead byte at the end
        "80",
        "bf61",
        "e4b8",
        "e4b861",
        "f09f98",
        "c3",
        "61c3",
        // long runs of ASCII before, between and after the rest
        "6162636465666768",
        "616263646566676869e4b880",
        "6162636465666768c080",
        "e4b8806162636465666768696a6b6c6d6e6f70ff",
        "6162636465666768696a6b6c6d6e6f70e4b8",
    };
    f.exec(QStringLiteral("CREATE TABLE texts (id INTEGER PRIMARY KEY, t TEXT)"));
    int id = 0;
    for (const char* hex : hexTexts) {
        ++id;
        f.exec(QStringLiteral("INSERT INTO texts VALUES (%1, CAST(X'%2' AS TEXT))")
                   .arg(id)
                   .arg(QLatin1String(hex)));
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 1; i <= id; ++i) {
            QSqlQuery plain(f.db());
            ASSERT_TRUE(plain.exec(QStringLiteral("SELECT t FROM texts WHERE id=%1").arg(i)) && plain.next());
            KeptQuery kept(f.db(), QStringLiteral("SELECT t FROM texts WHERE id=?"));
            ASSERT_TRUE(kept.exec({i}) && kept.next()) << kept.errorText().toStdString();
            const QVariant expected = plain.value(0);
            const QVariant got = kept.row().value("t");
            EXPECT_EQ(got.toString(), expected.toString()) << hexTexts[i - 1];
            EXPECT_EQ(got.toString().isNull(), expected.toString().isNull()) << hexTexts[i - 1];
            EXPECT_EQ(got.typeId(), expected.typeId()) << hexTexts[i - 1];
        }
    }
}

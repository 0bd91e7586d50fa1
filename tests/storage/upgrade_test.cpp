/*
 * Exercises the upgrade of a program folder that an older version left behind. It covers version
 * comparison, the chain of schema steps run for each starting version, defaults and converted rule
 * texts, an upgrade resumed after an interruption, backup naming and contents, and the conversion
 * of exported rule texts. OldFolder loads a SQL fixture into mv.mdb inside a temporary folder
 * through runScript. UpgradeSchema then runs on that folder with the fixed day kToday, and the
 * results are read back through OldFolder::value, which opens a new connection for every query.
 * Each test builds its own folders, so tests share no state.
 */
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/upgrade.h"
#include "storage/upgradesteps.h"
#include "storage/versions.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string_view>
#include <sys/stat.h>

using namespace mossgrove;

namespace {

// Fixed day passed to every upgrade call, so the backup name built from it is known in advance.
const QDate kToday(2026, 12, 12);

// Drops comment lines, splits the rest into statements and runs each non-blank one on db. An
// ASSERT failure in this void helper returns only from the helper, so the calling test goes on
// with a partly loaded database.
void runScript(const QSqlDatabase& db, const QString& file)
{
    // The fixture folder comes from a compile-time macro.
    const QDir fixtures(QStringLiteral(MOSSGROVE_TEST_FIXTURES));
    QFile f(fixtures.filePath(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QString text = QString::fromUtf8(f.readAll());
    QStringList kept;
    // Whole comment lines are removed before splitting, so a comment ending in ';' cannot cut a
    // statement. Text after code on the same line is kept and goes to SQLite.
    for (const QString& line : text.split(u'\n')) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            kept << line;
    }
    // Only a semicolon at a line end separates statements, so a ';' inside a line, for example in
    // a string literal, stays in its statement.
    for (const QString& statement : kept.join(u'\n').split(QStringLiteral(";\n"))) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(statement))
            << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }
}

// A program folder whose mv.mdb an older version left behind.
class OldFolder
{
public:
    // v0.sql builds the whole database from an empty file, while any other fixture runs on top of
    // the delivered schema. Each Database closes at the end of its branch, before any upgrade
    // opens the file. EXPECT is used because fatal ASSERTs cannot be used in a constructor.
    explicit OldFolder(const QString& fixture)
    {
        QString error;
        if (fixture == QLatin1String("v0.sql")) {
            Database db(QStringLiteral("fixture"));
            EXPECT_TRUE(db.open(dbPath(), &error));
            runScript(db.handle(), fixture);
        } else {
            EXPECT_TRUE(CreateDeliveredDatabase(dbPath(), &error));
            Database db(QStringLiteral("fixture"));
            EXPECT_TRUE(db.open(dbPath(), &error));
            runScript(db.handle(), fixture);
        }
    }
    QString path() const { return m_dir.path(); }
    QString dbPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("mv.mdb")); }
    QString file(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Returns the first column of the first row. On a failed query or an empty result it records a
    // non-fatal failure and returns an invalid QVariant, whose toInt() is 0 and toString() empty,
    // so callers comparing against 0 still see the failure reported.
    QVariant value(const QString& sql)
    {
        Database db(QStringLiteral("probe"));
        QString error;
        EXPECT_TRUE(db.open(dbPath(), &error));
        QSqlQuery q(db.handle());
        if (!q.exec(sql) || !q.next()) {
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        return q.value(0);
    }

private:
    // Removed with the object, together with mv.mdb and any backups written next to it.
    QTemporaryDir m_dir;
};

} // namespace

// Versions are compared part by part as numbers, and missing parts count as zero. So "2.5" equals
// "2.5.0", "2.4.12" is above "2.4.5" because 12 > 5, and an empty version is below any other.
TEST(CompareVersions, PartByPart)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"2.5", "2.5.0", 0},     {"2.4.12", "2.4.5", 1},
        {"2.4.5", "2.4.12", -1}, {"2.7", "", 1},
        {"", "2.4.5", -1},       {"", "", 0},
        {"2.6.20", "2.6.6", 1},  {"3", "2.9.9.9", 1},
        {"2.5.x", "2.5.1", 1}, // not a number: the texts are compared byte-wise
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
            << c.a << " vs " << c.b;
}

TEST(UpgradeSchema, StepsRunForEachStartingVersion)
{
    // Every step in the order it runs, from the oldest. A fixture starting at a given version
    // expects the steps after it.
    const QStringList all{"2.4.5", "2.4.12", "2.4.18", "2.4.19", "2.4.22", "2.4.23", "2.5",
                          "2.6",   "2.6.6",  "2.6.14", "2.6.20", "2.7.1",  "2.7.3",  "2.8.1"};
    struct Case
    {
        const char* fixture;
        QStringList steps;
        bool backup;
    };
    // A backup is expected only for the folders starting at 2.5 or older. The 2.6.20 and 2.8
    // folders upgrade without one.
    const Case cases[] = {
        {"v0.sql", all, true},
        {"v2.4.5.sql", all.mid(1), true},
        {"v2.5.sql", {"2.6", "2.6.6", "2.6.14", "2.6.20", "2.7.1", "2.7.3", "2.8.1"}, true},
        {"v2.6.20.sql", {"2.7.1", "2.7.3", "2.8.1"}, false},
        {"v2.8.sql", {"2.8.1"}, false},
    };
    // The backup holds the old database's passwords: owner-only under the usual umask too.
    const mode_t umask = ::umask(022);
    // The umask 022 set above lets group and others read new files, so the permission check below
    // proves the upgrade narrows the backup's mode itself. The old mask is restored after the
    // loop.
    for (const Case& c : cases) {
        OldFolder folder(QString::fromUtf8(c.fixture));
        QStringList messages;
        // Every message meant for the user is collected. A successful upgrade must produce none.
        const UpgradeResult r = UpgradeSchema(
            folder.path(), [&](const QString& m) { messages << m; }, kToday);
        EXPECT_TRUE(r.ok) << c.fixture << ": " << r.detail.toStdString();
        EXPECT_TRUE(messages.isEmpty()) << c.fixture;
        EXPECT_EQ(r.stepsRun, c.steps) << c.fixture;
        // Each fixture ends at softver 2.9, even though the last step is named 2.8.1.
        EXPECT_EQ(folder.value(QStringLiteral("SELECT softver FROM base")).toString(), QStringLiteral("2.9"));
        // Rules that were there before the certificate switch keep accepting any
        // certificate of their target.
        if (c.steps.contains(QStringLiteral("2.7.3"))) {
            // Checked only when the 2.7.3 step ran: every rule_post row must end with certmode 2.
            EXPECT_EQ(
                folder.value(QStringLiteral("SELECT count(*) FROM rule_post WHERE certmode<>2")).toInt(), 0)
                << c.fixture;
        }
        // Rules that were there reuse no connections, as before.
        for (const char* table : {"rule_c", "rule_post"}) {
            // NULL is counted as well as non-zero, so a column added without a default for
            // existing rows fails here.
            EXPECT_EQ(
                folder
                    .value(QStringLiteral("SELECT count(*) FROM %1 WHERE reuseconn IS NULL OR reuseconn<>0")
                               .arg(QLatin1String(table)))
                    .toInt(),
                0)
                << c.fixture << " " << table;
        }
        // The dated backup must exist exactly when expected. The pending name mvmdb.bak must never
        // be left after a success.
        EXPECT_EQ(QFile::exists(folder.file(QStringLiteral("mvmdb20261212.bak"))), c.backup) << c.fixture;
        EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("mvmdb.bak")))) << c.fixture;
        if (c.backup) {
            // Clearing the owner and user read/write bits leaves only group, other or execute
            // bits, so any bit left over means the file is open to others.
            EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("mvmdb20261212.bak"))).permissions() &
                          ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                      QFile::Permissions())
                << c.fixture;
        }

        // Indexes ihashlink and ihashtitle exist after every upgrade except the one from v0.sql.
        EXPECT_EQ(folder
                      .value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND "
                                            "name IN ('ihashlink','ihashtitle')"))
                      .toInt(),
                  std::string_view(c.fixture) == "v0.sql" ? 0 : 2)
            << c.fixture; // the oldest files have no hash columns

        // Afterwards the database loads like a delivered one: a second run does nothing.
        const UpgradeResult again = UpgradeSchema(folder.path(), {}, kToday);
        // No callback is passed here. The second run must succeed without running any step.
        EXPECT_TRUE(again.ok && again.stepsRun.isEmpty()) << c.fixture;
    }
    ::umask(umask);
}

TEST(UpgradeSchema, OldestDatabaseGetsColumnsDefaultsAndConvertedRules)
{
    OldFolder folder(QStringLiteral("v0.sql"));
    const UpgradeResult r = UpgradeSchema(folder.path(), {}, kToday);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    // productNumber reports 20000 for the v0 folder, and the same value is stored in
    // base.productver.
    EXPECT_EQ(r.productNumber, 20000); // no product column before the upgrade

    const auto v = [&](const char* sql) { return folder.value(QString::fromUtf8(sql)); };
    EXPECT_EQ(v("SELECT trymax FROM base").toInt(), 1);
    EXPECT_EQ(v("SELECT acceptlan FROM base").toString(), QStringLiteral("zh-CN"));
    EXPECT_EQ(v("SELECT istrimrule FROM base").toInt(), 1);
    EXPECT_EQ(v("SELECT productver FROM base").toInt(), 20000);
    EXPECT_EQ(v("SELECT isproxy FROM base").toInt(), 0); // the old SOCKS value 2 is dropped
    EXPECT_FALSE(v("SELECT id FROM base").isNull());
    EXPECT_EQ(v("SELECT ymdir FROM plan").toInt(), 1);
    EXPECT_EQ(v("SELECT delerrfile FROM plan").toInt(), 1);
    EXPECT_EQ(v("SELECT ymupdir FROM rule_post").toInt(), 1);
    EXPECT_EQ(v("SELECT ftppasv FROM rule_post").toInt(), 1);
    EXPECT_EQ(v("SELECT ftpproxyport FROM rule_post").toInt(), 80);
    EXPECT_EQ(v("SELECT emptybody FROM rule_post").toInt(), 0);
    EXPECT_EQ(v("SELECT wordsplit FROM rule_key").toString(), QStringLiteral("="));
    EXPECT_EQ(v("SELECT psortlevel FROM rule_key").toInt(), 1);
    EXPECT_EQ(v("SELECT subpagemax FROM rule_c WHERE id=1").toInt(), 500);
    EXPECT_EQ(v("SELECT ljxzlw FROM rule_c WHERE id=1").toString(), QString()); // existing rows: empty
    EXPECT_EQ(v("SELECT subpageendcode FROM rule_c WHERE id=1").toString(), QString());
    EXPECT_EQ(v("SELECT cid FROM list").toInt(), 0);
    // The old index names title and link are replaced by ititle and ilink.
    EXPECT_EQ(
        v("SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN ('ititle','ilink')").toInt(), 2);
    EXPECT_EQ(v("SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN ('title','link')").toInt(),
              0);

    // Publishing rules: item=parameter lines become templates, fixed parameters keep their values.
    EXPECT_EQ(v("SELECT paralist FROM rule_post WHERE id=1").toString(),
              QStringLiteral("title\r\ncontent\r\naction\r\nsubmit"));
    // Each parameter name is wrapped in <@name@>…<@/name@>. Template items hold a bracketed
    // placeholder, and fixed parameters hold their literal value.
    EXPECT_EQ(v("SELECT paralistvalue FROM rule_post WHERE id=1").toString(),
              QStringLiteral("<@title@><[标题]><@/title@><@content@><[正文]><@/content@>"
                             "<@action@>save<@/action@><@submit@>ok<@/submit@>"));
    EXPECT_EQ(v("SELECT replyfield FROM rule_post WHERE id=1").toString(), QString());
    EXPECT_EQ(v("SELECT paralist FROM rule_post WHERE id=2").toString(),
              QStringLiteral("subject\r\nmvreply"));
    EXPECT_EQ(v("SELECT paralistvalue FROM rule_post WHERE id=2").toString(),
              QStringLiteral("<@subject@><[标题]><@/subject@><@mvreply@><[回复内容]><@/mvreply@>"));
    // Only row 2, which has the mvreply parameter, gets a replyfield. Row 1 stays empty.
    EXPECT_EQ(v("SELECT replyfield FROM rule_post WHERE id=2").toString(), QStringLiteral("mvreply"));

    // Collection rules: the content page is found and the content item marked paginated.
    EXPECT_EQ(v("SELECT spfrompage FROM rule_c WHERE id=1").toString(), QStringLiteral("内容"));
    EXPECT_EQ(v("SELECT userparaflag FROM rule_c WHERE id=1").toString(),
              QStringLiteral("<@正文@>0,0,0,清理,0, ,-1<@/正文@>\r\n<@作者@>0,0,0,<@/作者@>"));
    EXPECT_EQ(v("SELECT userparaflag FROM rule_c WHERE id=2").toString(),
              QStringLiteral("<@正文@>0,0,0,<@/正文@>"));
    // The list URL pattern gets its placeholder form <%s=noloop,…%>.
    EXPECT_EQ(v("SELECT Urllist FROM rule_c WHERE id=1").toString(),
              QStringLiteral("http://src.test/index.html\r\nhttp://src.test/list_<%s=noloop,1,5,1,1%>.html"));
}

// On either kind of store (a file, or a server's database when the run uses one).
TEST(UpgradeStore, RulesOfTheLastVersionGetTheReuseSwitchOff)
{
    test::TestFolder f;
    const int rule = f.insert(QStringLiteral("rule_c"), {{QStringLiteral("name"), QStringLiteral("r")}});
    const int post = f.insert(QStringLiteral("rule_post"), {{QStringLiteral("name"), QStringLiteral("p")}});
    f.exec(QStringLiteral("ALTER TABLE rule_c DROP COLUMN reuseconn"));
    f.exec(QStringLiteral("ALTER TABLE rule_post DROP COLUMN reuseconn"));
    f.exec(QStringLiteral("UPDATE base SET softver='2.8'"));

    const UpgradeResult r = UpgradeStore(f.dbPath(), {}, kToday);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(r.stepsRun, QStringList{QStringLiteral("2.8.1")});
    for (const auto& [table, id] : {std::pair{"rule_c", rule}, std::pair{"rule_post", post}}) {
        QSqlQuery q(f.db());
        ASSERT_TRUE(
            q.exec(
                QStringLiteral("SELECT reuseconn FROM %1 WHERE id=%2").arg(QLatin1String(table)).arg(id)) &&
            q.next())
            << table << ": " << q.lastError().text().toStdString();
        // Checked separately, because a NULL value would also give toInt() == 0.
        EXPECT_FALSE(q.value(0).isNull()) << table;
        EXPECT_EQ(q.value(0).toInt(), 0) << table;
    }
}

// Adds an empty softver column, then runs the steps with a gate that refuses 2.4.22. The run stops
// after 2.4.19, reports failure and writes no version. The full upgrade therefore starts again at
// 2.4.5, and the checks below prove that the texts converted in the first pass are not converted a
// second time.
TEST(UpgradeSchema, InterruptedUpgradeConvertsOnceWhenRunAgain)
{
    OldFolder folder(QStringLiteral("v0.sql"));
    {
        Database db(QStringLiteral("half"));
        QString error;
        ASSERT_TRUE(db.open(folder.dbPath(), &error));
        QSqlQuery(db.handle())
            .exec(QStringLiteral("ALTER TABLE base ADD COLUMN softver TEXT(50) DEFAULT ''"));
        // The steps run on this handle with an empty second argument.
        SchemaSteps steps(db.handle(), {});
        steps.setStepGate([](const QString& version) { return version != QLatin1String("2.4.22"); });
        EXPECT_FALSE(steps.run(QString()));
        EXPECT_EQ(steps.ran(), QStringList({"2.4.5", "2.4.12", "2.4.18", "2.4.19"}));
    }
    const UpgradeResult r = UpgradeSchema(folder.path(), {}, kToday);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    EXPECT_EQ(r.stepsRun.first(), QStringLiteral("2.4.5")); // no version was written: it starts over
    EXPECT_EQ(folder.value(QStringLiteral("SELECT paralist FROM rule_post WHERE id=1")).toString(),
              QStringLiteral("title\r\ncontent\r\naction\r\nsubmit"));
    EXPECT_EQ(folder.value(QStringLiteral("SELECT Urllist FROM rule_c WHERE id=1")).toString(),
              QStringLiteral("http://src.test/index.html\r\nhttp://src.test/list_<%s=noloop,1,5,1,1%>.html"));
    EXPECT_EQ(folder.value(QStringLiteral("SELECT userparaflag FROM rule_c WHERE id=1")).toString(),
              QStringLiteral("<@正文@>0,0,0,清理,0, ,-1<@/正文@>\r\n<@作者@>0,0,0,<@/作者@>"));
}

TEST(UpgradeSchema, BackupsAreNeverLost)
{
    OldFolder folder(QStringLiteral("v2.5.sql"));
    // A backup of the same day exists already: the new one gets a name of its own.
    QFile earlier(folder.file(QStringLiteral("mvmdb20261212.bak")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier backup");
    earlier.close();
    const UpgradeResult r = UpgradeSchema(folder.path(), {}, kToday);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    // The existing same-day backup must keep its bytes untouched.
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier backup"));
    // The second backup of the day gets the suffix -2.
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("mvmdb20261212-2.bak"))));

    // A failing step shows its message, keeps the pending backup and leaves the version alone.
    OldFolder broken(QStringLiteral("v2.5.sql"));
    broken.value(QStringLiteral("SELECT 1")); // opens once so the schema is readable
    {
        Database db(QStringLiteral("break"));
        QString error;
        ASSERT_TRUE(db.open(broken.dbPath(), &error));
        // Without rule_key, the step that adds its wordsplit column fails, and that failure's
        // message is shown.
        ASSERT_TRUE(QSqlQuery(db.handle()).exec(QStringLiteral("DROP TABLE rule_key")));
    }
    QStringList messages;
    const UpgradeResult failed = UpgradeSchema(
        broken.path(), [&](const QString& m) { messages << m; }, kToday);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "表[rule_key]更新失败,请手动添加文本字段[wordsplit]或使用最新数据库!")});
    // After a failure the pending backup mvmdb.bak is kept, and softver below stays at 2.5.
    EXPECT_TRUE(QFile::exists(broken.file(QStringLiteral("mvmdb.bak"))));
    EXPECT_EQ(broken.value(QStringLiteral("SELECT softver FROM base")).toString(), QStringLiteral("2.5"));
}

// Another connection holds committed rows in the write-ahead log, not yet in the main
// file: the backup must still contain them.
TEST(UpgradeSchema, BackupHoldsRowsStillInTheWriteAheadLog)
{
    OldFolder folder(QStringLiteral("v2.5.sql"));
    Database writer(QStringLiteral("writer"));
    QString error;
    ASSERT_TRUE(writer.open(folder.dbPath(), &error));
    QSqlQuery w(writer.handle());
    // The test only makes sense in WAL mode, so the journal mode is checked first.
    ASSERT_TRUE(w.exec(QStringLiteral("PRAGMA journal_mode")) && w.next());
    EXPECT_EQ(w.value(0).toString(), QStringLiteral("wal"));
    // With automatic checkpoints off, the inserted row stays in the -wal file until this
    // connection checkpoints or closes.
    ASSERT_TRUE(w.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")));
    ASSERT_TRUE(w.exec(QStringLiteral("INSERT INTO list(title, link) VALUES('只在日志里', 'http://h/wal')")));
    ASSERT_TRUE(QFileInfo(folder.dbPath() + QStringLiteral("-wal")).size() > 0);

    // The upgrade runs while the writer still holds its connection open.
    const UpgradeResult r = UpgradeSchema(folder.path(), {}, kToday);
    ASSERT_TRUE(r.ok) << r.detail.toStdString();
    writer.close();

    const QString backup = folder.file(QStringLiteral("mvmdb20261212.bak"));
    ASSERT_TRUE(QFile::exists(backup));
    Database copy(QStringLiteral("backup"));
    ASSERT_TRUE(copy.open(backup, &error)) << error.toStdString();
    QSqlQuery q(copy.handle());
    // The cross join of list and base gives count 1 only if the WAL row reached the backup.
    // max(softver) reads the backup's base version.
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT count(*), max(softver) FROM list, base WHERE link='http://h/wal'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("2.5")); // taken before the upgrade ran
}

TEST(ConvertRuleText24, OldExportedRules)
{
    // Builds an exported entry "[column]base64[/column]" whose payload is the GB18030 bytes of
    // value.
    const auto entry = [](const char* column, const QString& value) {
        // Exported texts carry narrow-code-page bytes.
        QStringEncoder enc("GB18030");
        return QStringLiteral("[%1]%2[/%1]")
            .arg(QLatin1String(column), QString::fromLatin1(QByteArray(enc.encode(value)).toBase64()));
    };
    // The header declares version 2.3.9, which is old enough to be converted.
    const QString post = QStringLiteral("# 版本号：2.3.9 #\r\n") +
                         entry("paralist", QStringLiteral("标题=title")) + QStringLiteral("\r\n") +
                         entry("para1", QStringLiteral("a=1")) + QStringLiteral("\r\n") +
                         entry("replyfield", QStringLiteral("回复"));
    const QString converted = ConvertRuleText24(QStringLiteral("post"), post);
    // "标题=title" becomes "title" and "a=1" becomes "a". The reply field is replaced by mvreply,
    // which is also appended to the list.
    EXPECT_TRUE(converted.contains(entry("paralist", QStringLiteral("title\r\na\r\nmvreply"))));
    EXPECT_TRUE(converted.contains(entry("replyfield", QStringLiteral("mvreply"))));
    // The new paralistvalue entry is appended at the end of the text.
    EXPECT_TRUE(converted.endsWith(
        entry("paralistvalue",
              QStringLiteral("<@title@><[标题]><@/title@><@a@>1<@/a@><@mvreply@><[回复]><@/mvreply@>"))));

    // An empty spfrompage is filled with the name of the page whose block holds 正文. That item's
    // flag gets ", ,-1" appended.
    const QString cj = QStringLiteral("# 版本号：2.3 #\r\n") +
                       entry("pagesitem", QStringLiteral("<@页一@>正文<@/页一@>")) +
                       entry("spfrompage", QString()) + entry("subpageflag", QStringLiteral("2")) +
                       entry("userparaflag", QStringLiteral("<@正文@>0,0,0,g,-1<@/正文@>"));
    const QString convertedCj = ConvertRuleText24(QStringLiteral("cj"), cj);
    EXPECT_TRUE(convertedCj.contains(entry("spfrompage", QStringLiteral("页一"))));
    EXPECT_TRUE(
        convertedCj.contains(entry("userparaflag", QStringLiteral("<@正文@>0,0,0,g,-1, ,-1<@/正文@>"))));

    const QString current =
        QStringLiteral("# 版本号：2.6.20 #\r\n") + entry("paralist", QStringLiteral("标题=title"));
    // A text already at 2.6.20 comes back unchanged.
    EXPECT_EQ(ConvertRuleText24(QStringLiteral("post"), current), current);
}

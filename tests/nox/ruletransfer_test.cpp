// Rules carried between program folders by mossgrove-nox as text files, the way a rule
// made on a desktop reaches a server.

#include "run/instancelock.h"
#include "storage/ruleimport.h"
#include "storage/ruletext.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

namespace {

struct NoxRun
{
    int code = -1;
    QString output;
};

// Runs the program with the given arguments and waits up to 60 seconds; a run that hangs is killed
// and given 5 more seconds, and any run that does not end normally reports code -1, so a hang
// fails the test instead of stalling it.
NoxRun Nox(const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(MOSSGROVE_NOX), arguments);
    NoxRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Read after the process has ended, with both channels merged, so the output holds everything
    // it wrote to standard output and standard error.
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// Lowest g_id of the given group type, or 0 when the query yields no row.
int FirstGroup(const QSqlDatabase& db, const QString& type)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT g_id FROM glist WHERE g_type = ? ORDER BY g_id LIMIT 1"));
    q.addBindValue(type);
    q.exec();
    return q.next() ? q.value(0).toInt() : 0;
}

// Every row of the table in id order, each row's values in column order joined by '|', so
// comparing two lists compares two whole tables.
QStringList Rows(const QSqlDatabase& db, const QString& table)
{
    QStringList out;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table));
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        out << values.join(u'|');
    }
    return out;
}

// A desktop's folder with one rule of each kind, the collection rule with a tidy group.
struct Desktop
{
    TestFolder folder;
    int cj = 0, key = 0, post = 0;
    // Inserts one rule into each of the three rule tables and keeps their ids, which the tests
    // pass as arguments to --export-rule.
    Desktop()
    {
        const QSqlDatabase db = folder.db();
        // The apostrophe in the name and the \r\n in RLlist are then part of what the round trip
        // must carry unchanged, and zhengliitem holds the tidy group 去广告 that the tidy export
        // later selects by "id:去广告".
        cj = folder.insert(
            QStringLiteral("rule_c"),
            {{"name", "新闻's"},
             {"g_id", FirstGroup(db, "cj")},
             {"RLlist", "<ul>\r\n[\\s\\S]*?</ul>"},
             {"charset", 2},
             {"zhengliname", "去广告"},
             {"zhengliitem", "<@去广告@><%~%><div class=\"ad\"><%=%><%~%>广告<%=%>x<%~%><@/去广告@>"}});
        key = folder.insert(QStringLiteral("rule_key"),
                            {{"name", "过滤"}, {"g_id", FirstGroup(db, "key")}, {"key_title", "茶"}});
        // FTPpsw gives this rule a password, and the test below expects its exported file to be
        // readable by the owner only.
        post = folder.insert(QStringLiteral("rule_post"), {{"name", "目标站"},
                                                           {"g_id", FirstGroup(db, "post")},
                                                           {"URLpost", "http://t.example/post.php"},
                                                           {"FTPpsw", "secret"}});
    }
};

class RuleTransfer : public ::testing::Test
{
protected:
    // With umask 022, a file created with default permissions would come out 0644, so the 0600
    // check sees the mode the program chose rather than an inherited umask; TearDown restores the
    // previous umask.
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }

    // Paths inside the temporary directory, which is removed together with the fixture.
    QString file(const QString& name) const { return QDir(m_files.path()).filePath(name); }

    mode_t m_umask = 0;
    QTemporaryDir m_files;
};

TEST_F(RuleTransfer, EveryKindAndATidyGroupReachAnotherFolder)
{
    Desktop desktop;
    TestFolder server;
    // The server's service runs on its folder all the while.
    InstanceLock service;
    // The instance lock is held on the server's folder for the whole test, so every import below
    // must succeed while another holder has that lock.
    ASSERT_EQ(service.acquire(server.path()), InstanceLock::Result::Acquired);
    const struct
    {
        const char* kind;
        QString id;
        const char* table;
    } rules[] = {{"cj", QString::number(desktop.cj), "rule_c"},
                 {"key", QString::number(desktop.key), "rule_key"},
                 {"post", QString::number(desktop.post), "rule_post"}};
    for (const auto& r : rules) {
        SCOPED_TRACE(r.kind);
        const QString path = file(QString::fromLatin1(r.kind) + QStringLiteral(".txt"));
        const NoxRun out = Nox({"--folder", desktop.folder.path(), "--export-rule", r.kind, r.id, path});
        ASSERT_EQ(out.code, 0) << out.output.toStdString();
        // A publishing rule carries the site's password.
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Only the permission bits are compared: read and write for the owner, nothing for group
        // or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const NoxRun in = Nox({"--folder", server.path(), "--import-rule", path});
        ASSERT_EQ(in.code, 0) << in.output.toStdString();
        const QString table = QString::fromLatin1(r.table);
        // Everything but the id and the group is the desktop's.
        const auto withoutIds = [](QStringList rows) {
            for (QString& row : rows)
                row = row.section(u'|', 1, 1) + u'|' + row.section(u'|', 3);
            return rows;
        };
        EXPECT_EQ(withoutIds(Rows(server.db(), table)), withoutIds(Rows(desktop.folder.db(), table)));
    }

    const QString tidy = file(QStringLiteral("tidy.txt"));
    const NoxRun out = Nox({"--folder", desktop.folder.path(), "--export-rule", "tidy",
                            QString::number(desktop.cj) + ":去广告", tidy});
    ASSERT_EQ(out.code, 0) << out.output.toStdString();
    // --to-rule 1 imports the tidy group into the collection rule with id 1 instead of creating a
    // new rule.
    const NoxRun in = Nox({"--folder", server.path(), "--import-rule", tidy, "--to-rule", "1"});
    ASSERT_EQ(in.code, 0) << in.output.toStdString();
    QSqlQuery q(server.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT zhengliname, zhengliitem FROM rule_c WHERE id = 1")) &&
                q.next());
    // The rule then lists two tidy groups, 去广告 and 导入整理组, separated by \r\n.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("去广告\r\n导入整理组"));
    // Exporting the new group under 导入整理组 and the old one under 去广告 gives the same text, so the
    // imported group's content matches the original's.
    EXPECT_EQ(TidyGroupExportText(q.value(1).toString(), QStringLiteral("导入整理组")),
              TidyGroupExportText(q.value(1).toString(), QStringLiteral("去广告")));
}

TEST_F(RuleTransfer, ANameTakenIsRefusedUnlessToldWhatToDo)
{
    Desktop desktop;
    const QString path = file(QStringLiteral("cj.txt"));
    ASSERT_EQ(
        Nox({"--folder", desktop.folder.path(), "--export-rule", "cj", QString::number(desktop.cj), path})
            .code,
        0);
    const QStringList before = Rows(desktop.folder.db(), QStringLiteral("rule_c"));

    NoxRun r = Nox({"--folder", desktop.folder.path(), "--import-rule", path});
    // Importing into the folder the rule came from clashes on the name: exit code 9, a hint naming
    // --overwrite, and the table left exactly as before.
    EXPECT_EQ(r.code, 9) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("--overwrite"))) << r.output.toStdString();
    EXPECT_EQ(Rows(desktop.folder.db(), QStringLiteral("rule_c")), before);
    // The two options cannot be combined, and doing so ends with exit code 2.
    EXPECT_EQ(Nox({"--folder", desktop.folder.path(), "--import-rule", path, "--overwrite", "--rename"}).code,
              2);

    r = Nox({"--folder", desktop.folder.path(), "--import-rule", path, "--rename"});
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    QSqlQuery q(desktop.folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT name FROM rule_c ORDER BY id")));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    // --rename keeps the original row and adds the copy under the name with "(1)" appended.
    EXPECT_EQ(names, (QStringList{QStringLiteral("新闻's"), QStringLiteral("新闻's(1)")}));

    // The stored row is changed first, so the overwrite below can be seen restoring RLlist from
    // the file.
    desktop.folder.exec(
        QStringLiteral("UPDATE rule_c SET RLlist = 'changed', g_id = 77 WHERE id = %1").arg(desktop.cj));
    r = Nox({"--folder", desktop.folder.path(), "--import-rule", path, "--overwrite"});
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT RLlist, g_id FROM rule_c WHERE id = %1").arg(desktop.cj)) &&
                q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("<ul>\r\n[\\s\\S]*?</ul>"));
    // g_id stays 77 after --overwrite, so overwriting keeps the existing row's group.
    EXPECT_EQ(q.value(1).toInt(), 77);
}

TEST_F(RuleTransfer, RefusalsSayWhyAndChangeNothing)
{
    Desktop desktop;
    const QString good = file(QStringLiteral("post.txt"));
    ASSERT_EQ(
        Nox({"--folder", desktop.folder.path(), "--export-rule", "post", QString::number(desktop.post), good})
            .code,
        0);
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile f(file(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    };
    // The first half of a valid export, expected to be refused with code 9 and a message
    // containing "行：".
    const QString cut = write("cut.txt", bytes.left(bytes.size() / 2));
    const QString notRule = write("note.txt", "hello");
    TestFolder server;
    const QString folder = server.path();
    // Id of a collection rule in the server's folder, used as an export id that exists and as the
    // target for --to-rule.
    const QString cj =
        QString::number(server.insert(QStringLiteral("rule_c"), {{"name", "新闻"}, {"g_id", 2}}));
    const struct
    {
        QStringList arguments;
        int code;
        const char* says;
    } cases[] = {
        {{"--export-rule", "cj", "99", file("x.txt")}, 4, "未找到该采集规则（99）"},
        {{"--export-rule", "tidy", cj + ":没有这组", file("x.txt")}, 4, "没有整理组"},
        {{"--export-rule", "plan", "1", file("x.txt")}, 2, "--export-rule"},
        {{"--export-rule", "cj", "1"}, 2, "--export-rule"},
        {{"--export-rule", "cj", cj, file("no/such/folder.txt")}, 9, "无法写入"},
        {{"--import-rule", cut}, 9, "行："},
        {{"--import-rule", notRule}, 9, "无效的规则文本"},
        {{"--import-rule", file("missing.txt")}, 9, "无法读取"},
        {{"--import-rule", good, "--group", "1"}, 4, "没有编号为1的发布规则分组"},
        {{"--import-rule", notRule, "--to-rule", cj}, 9, "无效的规则数据"},
    };
    // Snapshot of both rule tables, compared after all the refused runs to show that none of them
    // wrote anything.
    const QStringList before =
        Rows(server.db(), QStringLiteral("rule_post")) + Rows(server.db(), QStringLiteral("rule_c"));
    // Each case expects an exit code and a piece of the message; in these cases 2 marks a
    // malformed command line, 4 a rule or group that is not in the folder, and 9 a file that
    // cannot be read, written or understood.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const NoxRun r = Nox(QStringList{"--folder", folder} + c.arguments);
        EXPECT_EQ(r.code, c.code) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QString::fromUtf8(c.says))) << r.output.toStdString();
    }
    EXPECT_EQ(Rows(server.db(), QStringLiteral("rule_post")) + Rows(server.db(), QStringLiteral("rule_c")),
              before);
    // Every export case that names x.txt is refused, so none of them may leave that file behind.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("x.txt"))));
}

} // namespace

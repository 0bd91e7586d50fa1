/*
 * Tests importing exported rule text back into the database. Each test builds a fresh TestFolder
 * database, writes rows directly, exports them with ExportRuleText, and feeds the text back
 * through ImportRuleText with an overwrite callback taken from Answer. The helpers Row, Dump and
 * Names read the tables back so tests can compare columns, NULLs and whole tables before and after
 * an import. Cases cover round trips for all three rule kinds, name clashes answered yes or no,
 * names holding quotes, refused texts that must leave every table as it was, conversion of older
 * texts, and tidy groups imported into one rule's columns.
 */
#include "rules/codepage.h"
#include "storage/ruleimport.h"
#include "storage/ruletext.h"
#include "support/testdb.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

namespace {

// A fixed export time, so the generated header does not depend on the clock.
const QDateTime kWhen(QDate(2026, 12, 12), QTime(8, 30));

// A row with every column set to something its column can tell apart: texts with a
// quote, line breaks, tags and characters outside GBK, long enough for several base64
// lines; some numbers NULL, because NULL and 0 mean different things to the engine.
QVariantMap FullRow(const QSqlDatabase& db, RuleKind kind, const QString& name, int group)
{
    QVariantMap row;
    // The loop starts at 1 because the first column is left for the database to assign; the export
    // layout test counts sections as columns minus one for the same reason.
    const QList<RuleColumn> columns = RuleTableColumns(db, kind);
    for (qsizetype i = 1; i < columns.size(); ++i) {
        const RuleColumn& c = columns[i];
        QVariant v;
        switch (c.kind) {
        case ColumnKind::Text:
            // Prefixing the column name makes every text column's value different, so a value
            // written into the wrong column fails the comparison.
            v = QStringLiteral("%1 的值'\r\n<@页一@>正文<@/页一@> <%var%> 🌿 ").arg(c.name).repeated(3);
            break;
        case ColumnKind::Integer:
            // Every index divisible by 3 gets a typed NULL; the others get i*7-40, for example -33
            // at i=1 and -26 at i=2, so negative numbers are covered too.
            v = i % 3 == 0 ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(qlonglong(i * 7 - 40));
            break;
        case ColumnKind::Real:
            // For example 0.2 at i=2; the round trip compares these as strings, not as doubles.
            v = 0.1 * double(i);
            break;
        case ColumnKind::YesNo:
            // YesNo columns alternate 1 and 0 by index parity.
            v = i % 2;
            break;
        }
        row.insert(c.name, v);
    }
    // Set after the loop so the caller's name and group replace whatever the loop put in those
    // columns.
    row.insert(QStringLiteral("name"), name);
    row.insert(QStringLiteral("g_id"), group);
    return row;
}

QSqlRecord Row(const QSqlDatabase& db, RuleKind kind, int id)
{
    // Returns a default QSqlRecord with no fields when the query fails or no row has that id.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(RuleTableName(kind)));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return {};
    return q.record();
}

// Every row of the table as text, to show that nothing changed.
QStringList Dump(const QSqlDatabase& db, RuleKind kind)
{
    QStringList out;
    QSqlQuery q(db);
    // Ordered by id so two dumps of an unchanged table are equal element by element; NULL is
    // printed as a marker so it differs from an empty string.
    q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(RuleTableName(kind)));
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
        out << values.join(u'|');
    }
    return out;
}

QStringList Names(const QSqlDatabase& db, RuleKind kind)
{
    QStringList out;
    QSqlQuery q(db);
    // Ordering by id lists names in the order the rows were inserted.
    q.exec(QStringLiteral("SELECT name FROM %1 ORDER BY id").arg(RuleTableName(kind)));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

int GroupOf(const QSqlDatabase& db, RuleKind kind)
{
    QSqlQuery q(db);
    // Takes the lowest g_id among the glist rows whose g_type is the kind's code, and 0 when there
    // is none.
    q.prepare(QStringLiteral("SELECT g_id FROM glist WHERE g_type = ? ORDER BY g_id LIMIT 1"));
    q.addBindValue(RuleKindCode(kind));
    q.exec();
    return q.next() ? q.value(0).toInt() : 0;
}

// Answers the overwrite question and counts how often it was asked.
struct Answer
{
    bool yes = false;
    int asked = 0;
    OverwriteQuestion question()
    {
        // The lambda captures this, so the Answer must outlive every import given this callback;
        // each call checks the question text, counts the call and returns the preset answer.
        return [this](const QString& text) {
            EXPECT_EQ(text, QString::fromUtf8(kOverwriteQuestion));
            ++asked;
            return yes;
        };
    }
};

TEST(RuleImport, EveryKindRoundTripsThroughItsText)
{
    for (const RuleKind kind : {RuleKind::Collection, RuleKind::Intermediate, RuleKind::Publishing}) {
        SCOPED_TRACE(RuleKindCode(kind).toStdString());
        TestFolder source;
        const QString name = QStringLiteral("新闻's 规则");
        const int id =
            source.insert(RuleTableName(kind), FullRow(source.db(), kind, name, GroupOf(source.db(), kind)));
        const std::optional<QString> text = ExportRuleText(source.db(), kind, id, kWhen);
        ASSERT_TRUE(text);

        TestFolder target;
        Answer answer;
        const RuleImportResult r =
            ImportRuleText(target.db(), kind, *text, GroupOf(source.db(), kind), answer.question());
        ASSERT_EQ(r.status, RuleImportResult::Status::Imported) << r.message.toStdString();
        EXPECT_EQ(r.name, name);
        EXPECT_EQ(answer.asked, 0);

        const QSqlRecord before = Row(source.db(), kind, id);
        const QSqlRecord after = Row(target.db(), kind, r.ruleId);
        ASSERT_EQ(before.count(), after.count());
        // Index 0 is skipped because the target assigns its own id; every other column must match
        // in NULL-ness and in string form.
        for (int i = 1; i < before.count(); ++i) {
            SCOPED_TRACE(before.fieldName(i).toStdString());
            EXPECT_EQ(before.isNull(i), after.isNull(i));
            EXPECT_EQ(before.value(i).toString(), after.value(i).toString());
        }
    }
}

TEST(RuleImport, SameNameAnsweredNoGetsTheNextFreeNameInTheChosenGroup)
{
    TestFolder db;
    const int group = GroupOf(db.db(), RuleKind::Collection);
    // A second collection group, so the test can check that copies go to the group passed to
    // import and not to the source rule's group.
    const int other = db.insert(QStringLiteral("glist"), {{"g_name", "第二组"}, {"g_type", "cj"}});
    const int id =
        db.insert(QStringLiteral("rule_c"), {{"name", "新闻"}, {"g_id", group}, {"RLlist", "<ul>"}});
    const QString text = *ExportRuleText(db.db(), RuleKind::Collection, id, kWhen);

    Answer no;
    // Each No keeps the existing rule and adds a copy under a numbered name; on the second import
    // both 新闻 and 新闻(1) are taken, so the copy gets 新闻(2).
    for (const char* expected : {"新闻(1)", "新闻(2)"}) {
        const RuleImportResult r = ImportRuleText(db.db(), RuleKind::Collection, text, other, no.question());
        ASSERT_EQ(r.status, RuleImportResult::Status::Imported);
        EXPECT_EQ(r.name, QString::fromUtf8(expected));
        EXPECT_FALSE(r.overwritten);
        EXPECT_EQ(Row(db.db(), RuleKind::Collection, r.ruleId).value("g_id").toInt(), other);
        EXPECT_EQ(Row(db.db(), RuleKind::Collection, r.ruleId).value("RLlist").toString(),
                  QStringLiteral("<ul>"));
    }
    // One question per import, two in all.
    EXPECT_EQ(no.asked, 2);
    EXPECT_EQ(Names(db.db(), RuleKind::Collection),
              (QStringList{QStringLiteral("新闻"), QStringLiteral("新闻(1)"), QStringLiteral("新闻(2)")}));
}

TEST(RuleImport, OverwriteKeepsGroupAndTheColumnsTheTextLeavesOut)
{
    TestFolder db;
    const int group = GroupOf(db.db(), RuleKind::Collection);
    const int id =
        db.insert(QStringLiteral("rule_c"),
                  {{"name", "新闻"}, {"g_id", group}, {"RLlist", "<ul>"}, {"charset", 1}, {"getall", 1}});
    QString text = *ExportRuleText(db.db(), RuleKind::Collection, id, kWhen);
    const qsizetype from = text.indexOf(QStringLiteral("[charset]"));
    // The removed span runs from the opening tag through the 10 characters of "[/charset]", so the
    // text no longer carries that column at all.
    text.remove(from, text.indexOf(QStringLiteral("[/charset]")) + 10 - from);
    // Left out on purpose: the declared number of sections goes too.
    text.remove(QRegularExpression(QStringLiteral("# 部分数：\\d+\r\n")));

    // Changes the row after export. The overwrite must restore RLlist and getall from the text,
    // while charset, absent from the text, and g_id keep the changed values.
    db.exec(QStringLiteral("UPDATE rule_c SET RLlist = 'changed', charset = 2, getall = 0, g_id = 99"));
    // Aggregate initialisation sets yes to true, so this callback answers Yes.
    Answer yes{true};
    const RuleImportResult r = ImportRuleText(db.db(), RuleKind::Collection, text, group, yes.question());
    ASSERT_EQ(r.status, RuleImportResult::Status::Imported);
    EXPECT_TRUE(r.overwritten);
    // Overwriting reuses the existing id, and Names shows that no second row appeared.
    EXPECT_EQ(r.ruleId, id);
    EXPECT_EQ(yes.asked, 1);
    const QSqlRecord row = Row(db.db(), RuleKind::Collection, id);
    EXPECT_EQ(row.value("RLlist").toString(), QStringLiteral("<ul>"));
    EXPECT_EQ(row.value("getall").toInt(), 1);
    EXPECT_EQ(row.value("charset").toInt(), 2);
    EXPECT_EQ(row.value("g_id").toInt(), 99);
    EXPECT_EQ(Names(db.db(), RuleKind::Collection), QStringList{QStringLiteral("新闻")});
}

TEST(RuleImport, QuotedNamesAreDataNeverSql)
{
    TestFolder db;
    const int group = GroupOf(db.db(), RuleKind::Publishing);
    // An unrelated rule that must come through both imports unchanged.
    db.insert(QStringLiteral("rule_post"), {{"name", "目标站"}, {"g_id", group}, {"URLpost", "http://a/"}});
    const QString crafted = QStringLiteral("x' OR '1'='1");
    const int id = db.insert(QStringLiteral("rule_post"),
                             {{"name", crafted}, {"g_id", group}, {"URLpost", "http://b/"}});
    const QString text = *ExportRuleText(db.db(), RuleKind::Publishing, id, kWhen);
    // Deleting the source row after export means the first import finds no rule of that name;
    // untouched then holds only the unrelated rule.
    db.exec(QStringLiteral("DELETE FROM rule_post WHERE id = %1").arg(id));
    const QStringList untouched = Dump(db.db(), RuleKind::Publishing);

    // A text of that name overwrites nothing else and asks nothing.
    Answer yes{true};
    RuleImportResult r = ImportRuleText(db.db(), RuleKind::Publishing, text, group, yes.question());
    ASSERT_EQ(r.status, RuleImportResult::Status::Imported);
    EXPECT_EQ(yes.asked, 0);
    // mid(0, 1) compares only the first row, the unrelated rule, because the import has just added
    // a second row.
    EXPECT_EQ(Dump(db.db(), RuleKind::Publishing).mid(0, 1), untouched);
    // Again: the one rule of that name is found, and No numbers the copy.
    Answer no;
    // Now the imported row carries that name, so exactly one question is asked, and No numbers the
    // copy.
    r = ImportRuleText(db.db(), RuleKind::Publishing, text, group, no.question());
    EXPECT_EQ(no.asked, 1);
    EXPECT_EQ(r.name, crafted + QStringLiteral("(1)"));
    // A proposed group name containing a quote comes back unchanged when no post group already
    // uses it.
    EXPECT_EQ(UniqueGroupName(db.db(), QStringLiteral("post"), QStringLiteral("a'b")), QStringLiteral("a'b"));
}

TEST(RuleImport, RefusedTextsChangeNothing)
{
    TestFolder db;
    const int group = GroupOf(db.db(), RuleKind::Collection);
    const int id =
        db.insert(QStringLiteral("rule_c"), {{"name", "新闻"}, {"g_id", group}, {"RLlist", "<ul>"}});
    const QString good = *ExportRuleText(db.db(), RuleKind::Collection, id, kWhen);
    const QStringList before = Dump(db.db(), RuleKind::Collection);

    QString badBase64 = good;
    // Adding 10 skips the 8-character "[rllist]" and its CRLF, so the asterisk lands inside the
    // base64 data.
    const qsizetype at = badBase64.indexOf(QStringLiteral("[rllist]")) + 10;
    badBase64.insert(at, QStringLiteral("*"));
    QString badNumber = good;
    // Replaces the charset section's encoded value with the base64 of a word that is not a number;
    // ASSERT_NE confirms that the pattern matched.
    badNumber.replace(QStringLiteral("[charset]\r\nMA=="),
                      QStringLiteral("[charset]\r\n") + QString::fromLatin1(QByteArray("two").toBase64()));
    ASSERT_NE(badNumber, good);
    QString noName = good;
    // Renaming the tag means no name section is found.
    noName.replace(QStringLiteral("[name]"), QStringLiteral("[nom]"));
    // Each case pairs a broken or mismatched text with the status and message part it must
    // produce. "cut off" ends just before the urlpage closing tag, and "other kind" imports a
    // collection text as an intermediate rule.
    struct Case
    {
        const char* what;
        QString text;
        RuleKind kind;
        RuleImportResult::Status status;
        QString message;
    } cases[] = {
        {"bad base64", badBase64, RuleKind::Collection, RuleImportResult::Status::BadSection,
         QStringLiteral("[rllist]")},
        {"not a number", badNumber, RuleKind::Collection, RuleImportResult::Status::BadSection,
         QStringLiteral("[charset]")},
        {"cut off", good.left(good.indexOf(QStringLiteral("[/urlpage]"))), RuleKind::Collection,
         RuleImportResult::Status::BadSection, QStringLiteral("[urlpage]")},
        {"other kind", good, RuleKind::Intermediate, RuleImportResult::Status::InvalidText,
         QString::fromUtf8(kInvalidRuleText)},
        {"empty", QString(), RuleKind::Collection, RuleImportResult::Status::InvalidText,
         QString::fromUtf8(kInvalidRuleText)},
        {"no name", noName, RuleKind::Collection, RuleImportResult::Status::NoName, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer yes{true};
        const RuleImportResult r = ImportRuleText(db.db(), c.kind, c.text, group, yes.question());
        EXPECT_EQ(r.status, c.status);
        // An empty expected message means the result's message must be empty too.
        if (c.message.isEmpty())
            EXPECT_TRUE(r.message.isEmpty());
        else
            EXPECT_TRUE(r.message.contains(c.message)) << r.message.toStdString();
        // No refused text gets as far as the overwrite question.
        EXPECT_EQ(yes.asked, 0);
        // Neither the collection table nor the intermediate table may change; the intermediate
        // table must stay empty even for the mismatched kind.
        EXPECT_EQ(Dump(db.db(), RuleKind::Collection), before);
        EXPECT_EQ(Dump(db.db(), RuleKind::Intermediate).size(), 0);
    }
}

TEST(RuleImport, OldCollectionTextIsConvertedOnImport)
{
    // The fixture folder comes from a path the build defines.
    const QDir fixtures(QStringLiteral(MOSSGROVE_TEST_FIXTURES "/rules"));
    const std::optional<QString> text = ReadRuleFile(fixtures.filePath(QStringLiteral("collection-2.3.txt")));
    ASSERT_TRUE(text);
    TestFolder db;
    const RuleImportResult r =
        ImportRuleText(db.db(), RuleKind::Collection, *text, GroupOf(db.db(), RuleKind::Collection), {});
    ASSERT_EQ(r.status, RuleImportResult::Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.name, QStringLiteral("旧版新闻"));
    const QSqlRecord row = Row(db.db(), RuleKind::Collection, r.ruleId);
    // These four values check columns that the old text's conversion fills in.
    EXPECT_EQ(row.value("spfrompage").toString(), QStringLiteral("页一"));
    EXPECT_EQ(row.value("userparaflag").toString(),
              QStringLiteral("<@标题@>1,0,0,<@/标题@>\r\n<@正文@>1,0,0,g,-1, ,-1<@/正文@>"));
    EXPECT_EQ(row.value("Urllist").toString(), QStringLiteral("http://news.example/list_1.html"));
    EXPECT_EQ(row.value("getall").toInt(), 1);
    // Columns the old text did not have keep their defaults.
    EXPECT_EQ(row.value("ljxzlw").toString(), QStringLiteral("mailto:\r\njavascript:"));
    EXPECT_EQ(row.value("subpagemax").toInt(), 500);
    EXPECT_FALSE(row.value("reuseconn").isNull());
    EXPECT_FALSE(row.value("reuseconn").toBool());
}

TEST(RuleImport, OldPublishingTextWithLongSectionsIsConverted)
{
    // Builds one section the way export writes it: the value in the narrow code page,
    // base64-encoded, split into lines of at most 76 characters.
    const auto section = [](const char* column, const QString& value) {
        const QString encoded = QString::fromLatin1(ToNarrow(value).toBase64());
        QStringList lines;
        // For example, a 100-character encoding gives lines of 76 and 24 characters.
        for (qsizetype at = 0; at < encoded.size(); at += 76)
            lines << encoded.mid(at, 76);
        return QStringLiteral("[%1]\r\n%2\r\n[/%1]\r\n")
            .arg(QLatin1String(column), lines.join(QStringLiteral("\r\n")));
    };
    const QString para1 =
        QStringLiteral("typeid=12\r\nsource=") + QStringLiteral("很长的来源说明").repeated(12);
    const QString text =
        QStringLiteral("# MV发布规则文本\r\n# 发布规则名称：旧站\r\n# 版本号：2.3.9\r\n#\r\n") +
        section("name", QStringLiteral("旧站")) + section("urlpost", QStringLiteral("http://t/post.php")) +
        section("paralist", QStringLiteral("标题=title\r\n正文=body")) + section("para1", para1) +
        section("replyfield", QStringLiteral("正文"));
    TestFolder db;
    // Group 1 is passed directly instead of being looked up.
    const RuleImportResult r = ImportRuleText(db.db(), RuleKind::Publishing, text, 1, {});
    ASSERT_EQ(r.status, RuleImportResult::Status::Imported) << r.message.toStdString();
    const QSqlRecord row = Row(db.db(), RuleKind::Publishing, r.ruleId);
    // The converted paralist lists the target names from the name=field pairs, then the names
    // found in para1. paralistvalue tags each name with its value, turning a source field into its
    // <[...]> placeholder.
    EXPECT_EQ(row.value("paralist").toString(), QStringLiteral("title\r\nbody\r\ntypeid\r\nsource"));
    EXPECT_EQ(row.value("paralistvalue").toString(),
              QStringLiteral(
                  "<@title@><[标题]><@/title@><@body@><[正文]><@/body@><@typeid@>12<@/typeid@><@source@>") +
                  QStringLiteral("很长的来源说明").repeated(12) + QStringLiteral("<@/source@>"));
    // The old replyfield value does not survive conversion; the column comes out empty.
    EXPECT_EQ(row.value("replyfield").toString(), QString());
    EXPECT_EQ(row.value("URLpost").toString(), QStringLiteral("http://t/post.php"));
    EXPECT_FALSE(row.value("reuseconn").isNull());
    EXPECT_FALSE(row.value("reuseconn").toBool());
}

TEST(RuleImport, TidyGroupRoundTripAddsNumberedGroupsWithTheSameRules)
{
    TestFolder db;
    const QString body =
        QStringLiteral("<%~%>a<%=%>b<%~%><script<%var%></script><%=%><%~%>\r\nx\r\ny<%=%>z\r\n<%~%>");
    const int id =
        db.insert(QStringLiteral("rule_c"),
                  {{"name", "新闻"}, {"zhengliname", "g1"}, {"zhengliitem", "<@g1@>" + body + "<@/g1@>"}});
    // The group is requested as G1 while the items are tagged g1, and the export still finds it.
    const QString text = TidyGroupExportText(QStringLiteral("<@g1@>") + body + QStringLiteral("<@/g1@>"),
                                             QStringLiteral("G1"));
    // Export puts each entry separator on a line of its own.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<%~%>\r\na<%=%>b\r\n<%~%>\r\n")));

    // Once as the file holds it, once as a text field hands it over (bare line feeds).
    for (const QString& pasted :
         {text, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))}) {
        // Each successful import appends a new group; the second one receives the suffix 1.
        const TidyImportResult r = ImportTidyGroup(db.db(), id, pasted);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
    }
    const QSqlRecord row = Row(db.db(), RuleKind::Collection, id);
    EXPECT_EQ(row.value("zhengliname").toString(), QStringLiteral("g1\r\n导入整理组\r\n导入整理组1"));
    const QString items = row.value("zhengliitem").toString();
    for (const QString& group : {QStringLiteral("导入整理组"), QStringLiteral("导入整理组1")})
        EXPECT_EQ(TidyGroupExportText(items, group), text) << group.toStdString();
    // The imported body is stored exactly as it was in g1.
    EXPECT_TRUE(items.contains(QStringLiteral("<@导入整理组@>") + body + QStringLiteral("<@/导入整理组@>")));

    // An entry without a value separator is refused.
    const TidyImportResult refused = ImportTidyGroup(db.db(), id, QStringLiteral("<%~%>\r\nab\r\n<%~%>"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QString::fromUtf8(kInvalidTidyText));
    // A closing mark would end the new group early and smuggle in a group of its own.
    const TidyImportResult smuggled = ImportTidyGroup(
        db.db(), id, QStringLiteral("<%~%>\r\na<%=%>b\r\n<%~%>\r\nx<@/导入整理组2@><@g1@>y<%=%>z"));
    EXPECT_FALSE(smuggled.ok);
    EXPECT_TRUE(smuggled.message.contains(QStringLiteral("第4行"))) << smuggled.message.toStdString();
    // Neither refused import changed the stored items.
    EXPECT_EQ(Row(db.db(), RuleKind::Collection, id).value("zhengliitem").toString(), items);
}

} // namespace

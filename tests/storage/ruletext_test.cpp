/*
 * Tests the plain-text rule format on its own: the export header and base64 section layout,
 * section parsing, proposed file names, parameter value texts, and reading and writing rule files
 * in GB18030. The export test builds a row in a fresh TestFolder database; the other tests call
 * the text functions directly on literal strings or temporary files.
 */
#include "rules/codepage.h"
#include "storage/ruleimport.h"
#include "storage/ruletext.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

namespace {

TEST(RuleText, ExportLayout)
{
    TestFolder db;
    // Four repetitions make the list long enough for its base64 to need several lines.
    const QString longList = QStringLiteral("http://news.example/列表_<%s=1,9,1%>.html\r\n").repeated(4);
    const int id =
        db.insert(QStringLiteral("rule_c"),
                  {{"name", "新闻"}, {"g_id", 3}, {"Urllist", longList}, {"getall", 1}, {"charset", 2}});
    const QString text =
        *ExportRuleText(db.db(), RuleKind::Collection, id, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // One section per column except the first, which is never exported.
    const qsizetype sections = RuleTableColumns(db.db(), RuleKind::Collection).size() - 1;
    EXPECT_EQ(lines.mid(0, 9),
              (QStringList{"# MV采集规则文本", "# 采集规则名称：新闻", "# 版本号：2.9",
                           "# 生成时间：2026-01-02 03:04:05", "# 部分数：" + QString::number(sections), "#",
                           "[name]", QString::fromLatin1(ToNarrow("新闻").toBase64()), "[/name]"}));
    // The group number appears base64-encoded like every other value.
    EXPECT_EQ(lines.mid(9, 3), (QStringList{"[g_id]", "Mw==", "[/g_id]"}));
    EXPECT_FALSE(text.contains(QStringLiteral("[id]")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("[getall]\r\n") + QString::fromLatin1(QByteArray("True").toBase64())));
    EXPECT_TRUE(text.endsWith(QStringLiteral("[/reuseconn]")));

    // Base64 lines are broken after 76 characters and decode to the GB18030 bytes.
    const qsizetype at = lines.indexOf(QStringLiteral("[urllist]"));
    ASSERT_GT(at, 0);
    const qsizetype end = lines.indexOf(QStringLiteral("[/urllist]"), at);
    QByteArray joined;
    // Every data line except the last must be exactly 76 characters; the last may be shorter.
    for (qsizetype i = at + 1; i < end; ++i) {
        EXPECT_LE(lines[i].size(), 76);
        if (i + 1 < end) {
            EXPECT_EQ(lines[i].size(), 76);
        }
        joined += lines[i].toLatin1();
    }
    // A gap of more than 3 between the tags means at least three data lines.
    EXPECT_GT(end - at, 3);
    EXPECT_EQ(QByteArray::fromBase64(joined), ToNarrow(longList));
}

TEST(RuleText, SectionsAreFoundInAnyOrderAndCase)
{
    const QString word = QString::fromLatin1(ToNarrow(QStringLiteral("关键词")).toBase64());
    const QString text =
        QStringLiteral("# MV中间规则文本\r\n[KEY_Title]\r\n") + word +
        QStringLiteral("\r\n[/key_title]\r\n[name]\r\nYQ==\r\n[/NAME]\r\n[imgwz]\r\n\r\n[/imgwz]");
    // Tags match regardless of case and order. A section present with an empty body yields an
    // empty value, while a requested column with no section is absent from values.
    const RuleSections s = DecodeRuleSections(text, {"name", "key_title", "imgwz", "mg_title"});
    EXPECT_TRUE(s.badColumn.isEmpty());
    EXPECT_EQ(s.values.value("name"), QStringLiteral("a"));
    EXPECT_EQ(s.values.value("key_title"), QStringLiteral("关键词"));
    EXPECT_TRUE(s.values.contains("imgwz"));
    EXPECT_EQ(s.values.value("imgwz"), QString());
    EXPECT_FALSE(s.values.contains("mg_title"));
    // Bytes that are no text of the working code page are a bad section, like bad base64.
    EXPECT_EQ(DecodeRuleSections(QStringLiteral("[name]gQ==[/name]"), {"name"}).badColumn,
              QStringLiteral("name"));
}

TEST(RuleText, ProposedFileNames)
{
    const QString collection =
        QStringLiteral("# MV采集规则文本\r\n# 采集规则名称：新闻\r\n# 版本号：2.7\r\n#\r\n");
    const QString publishing =
        QStringLiteral("# MV发布规则文本\r\n# 发布规则名称： 目标/站 \r\n# 版本号：2.7\r\n");
    struct Case
    {
        RuleIoMode mode;
        QString text;
        const char* name;
    } cases[] = {
        {RuleIoMode::CollectionExport, collection, "采集规则 - 新闻.txt"},
        {RuleIoMode::PublishingExport, publishing, "发布规则 - 目标_站.txt"},
        {RuleIoMode::IntermediateExport, QStringLiteral("# MV中间规则文本\r\n"), "未命名中间规则.txt"},
        {RuleIoMode::TidyExport, QStringLiteral("<%~%>\r\na<%=%>b\r\n<%~%>"), "未命名.txt"},
        {RuleIoMode::ParamsExport, QStringLiteral("a=1"), "未命名.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProposedFileName(c.mode, c.text), QString::fromUtf8(c.name));
}

TEST(RuleText, ParameterValueTexts)
{
    const QString crlf = QStringLiteral("\r\n");
    struct Case
    {
        const char* what;
        QString text;
        QList<ParamValue> rows;
    } cases[] = {
        {"separated, a value over two lines",
         "a=1" + crlf + "<%~%>" + crlf + "b=x" + crlf + "y",
         {{"a", "1"}, {"b", "x\r\ny"}}},
        {"one entry per line",
         "a=1" + crlf + "b=x=y" + crlf + crlf + "=lost" + crlf + "c",
         {{"a", "1"}, {"b", "x=y"}, {"c", ""}}},
        {"pasted with bare line feeds",
         QStringLiteral("a=1\n<%~%>\nb=x\ny\n"),
         {{"a", "1"}, {"b", "x\r\ny"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseParamValuesText(c.text), c.rows);
    }
    const QList<ParamValue> rows{{"title", "<[标题]>"}, {"body", "<[正文]>\r\n\r\n尾"}, {"x", ""}};
    const QString text = ParamValuesExportText(rows);
    // Entries are joined by separator lines, and an empty value is still written with its equals
    // sign.
    EXPECT_EQ(text, QStringLiteral("title=<[标题]>\r\n<%~%>\r\nbody=<[正文]>\r\n\r\n尾\r\n<%~%>\r\nx="));
    // Parsing the exported text must give back the same rows.
    EXPECT_EQ(ParseParamValuesText(text), rows);
}

TEST(RuleText, FilesAreGb18030AndAcceptAByteOrderMark)
{
    QTemporaryDir dir;
    // The emoji lies outside GBK, so the file round trip relies on GB18030 covering it.
    const QString text = QStringLiteral("# MV采集规则文本\r\n# 采集规则名称：新闻 🌿");
    const QString path = QDir(dir.path()).filePath(QStringLiteral("采集规则 - 新闻.txt"));
    ASSERT_TRUE(WriteRuleFile(path, text));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The written bytes are exactly the GB18030 encoding, with no byte order mark.
    EXPECT_EQ(f.readAll(), ToNarrow(text));
    EXPECT_EQ(ReadRuleFile(path), text);

    const QString utf8 = QDir(dir.path()).filePath(QStringLiteral("utf8.txt"));
    QFile u(utf8);
    ASSERT_TRUE(u.open(QIODevice::WriteOnly));
    // A UTF-8 byte order mark switches reading to UTF-8.
    u.write("\xEF\xBB\xBF" + text.toUtf8());
    u.close();
    EXPECT_EQ(ReadRuleFile(utf8), text);
    // A file that does not exist reads as no text.
    EXPECT_FALSE(ReadRuleFile(QDir(dir.path()).filePath(QStringLiteral("missing.txt"))));
    // Writing into a folder that does not exist fails.
    EXPECT_FALSE(WriteRuleFile(QDir(dir.path()).filePath(QStringLiteral("no/such/folder.txt")), text));
}

} // namespace

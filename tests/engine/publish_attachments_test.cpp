/*
 * Checks the publish attachment helpers case by case. It covers how an extension is taken from a
 * URL or a local path, how regex metacharacters are escaped, and how each date-path format lays
 * out year, month and day with a chosen separator. It also checks that EnsureFolder creates nested
 * folders and refuses paths it cannot make.
 */
#include "engine/publish/attachments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;

TEST(AttachmentHelpers, ExtensionsEscapesAndDatePaths)
{
    // The query is ignored and the result is lower-cased. A dot in a folder name, a host or a port
    // gives no extension, but a script name such as down.asp keeps its own.
    const std::pair<const char*, const char*> extensions[] = {
        {"http://h/a/b.JPG?x=1.gif", ".jpg"}, {"http://h/a.b/c", ""}, {"c:\\x\\y.Png", ".png"},
        {"http://h/down.asp?id=5", ".asp"},   {"name", ""},           {"http://h:80", ""},
    };
    for (const auto& [url, ext] : extensions)
        EXPECT_EQ(UrlFileExtension(QString::fromLatin1(url)), QString::fromLatin1(ext)) << url;

    EXPECT_EQ(EscapeRegexText(QStringLiteral("a.b(c)[d]{e}|f^g$h*i+j?k\\l")),
              QStringLiteral("a\\.b\\(c\\)\\[d\\]\\{e\\}\\|f\\^g\\$h\\*i\\+j\\?k\\\\l"));
    EXPECT_EQ(EscapeRegexText(QString(QChar(0))), QStringLiteral("\\0"));

    const QDateTime t(QDate(2026, 3, 9), QTime(10, 0));
    const char* expected[] = {"", "202603/", "202603/09/", "2026/03/09/", "2026/0309/", ""};
    // Formats 1 to 4 differ only in where the separator falls and whether day follows month;
    // formats 0 and 5 both give an empty path.
    for (int format = 0; format <= 5; ++format)
        EXPECT_EQ(DatePath(format, t, u'/'), QString::fromLatin1(expected[format])) << format;
    EXPECT_EQ(DatePath(3, t, u'\\'), QStringLiteral("2026\\03\\09\\"));
}

// Years of four digits are written by hand; other years and a time without a date go
// the general way, zero-padded on the left as before.
TEST(AttachmentHelpers, DatePathsOfUnusualYears)
{
    const std::pair<QDateTime, const char*> cases[] = {
        {QDateTime(QDate(5, 1, 2), QTime(0, 0)), "0005/01/02/"},
        {QDateTime(QDate(12345, 11, 30), QTime(0, 0)), "12345/11/30/"},
        {QDateTime(QDate(-44, 3, 15), QTime(0, 0)), "0-44/03/15/"},
        {QDateTime(), "0000/00/00/"},
    };
    for (const auto& [time, expected] : cases)
        EXPECT_EQ(DatePath(3, time, u'/'), QString::fromLatin1(expected)) << expected;
}

TEST(AttachmentHelpers, EnsureFolder)
{
    QTemporaryDir dir;
    EXPECT_TRUE(EnsureFolder(dir.filePath(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("a/b/c"))).exists());
    // A second call on an existing folder still succeeds. A plain file, a path beneath that file
    // and an empty path all fail.
    EXPECT_TRUE(EnsureFolder(dir.filePath(QStringLiteral("a/b/c"))));
    QFile file(dir.filePath(QStringLiteral("f")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(EnsureFolder(dir.filePath(QStringLiteral("f"))));
    EXPECT_FALSE(EnsureFolder(dir.filePath(QStringLiteral("f/sub"))));
    EXPECT_FALSE(EnsureFolder(QString()));
}

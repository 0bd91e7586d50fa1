#include "engine/publish/attachments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;

TEST(AttachmentHelpers, ExtensionsEscapesAndDatePaths)
{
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
    for (int format = 0; format <= 5; ++format)
        EXPECT_EQ(DatePath(format, t, u'/'), QString::fromLatin1(expected[format])) << format;
    EXPECT_EQ(DatePath(3, t, u'\\'), QStringLiteral("2026\\03\\09\\"));
}

TEST(AttachmentHelpers, EnsureFolder)
{
    QTemporaryDir dir;
    EXPECT_TRUE(EnsureFolder(dir.filePath(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("a/b/c"))).exists());
    EXPECT_TRUE(EnsureFolder(dir.filePath(QStringLiteral("a/b/c"))));
    QFile file(dir.filePath(QStringLiteral("f")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(EnsureFolder(dir.filePath(QStringLiteral("f"))));
    EXPECT_FALSE(EnsureFolder(dir.filePath(QStringLiteral("f/sub"))));
    EXPECT_FALSE(EnsureFolder(QString()));
}

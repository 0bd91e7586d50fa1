#include "rules/bytetext.h"
#include "storage/listrows.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <algorithm>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// The look-up of a whole page at once must find exactly the entries the per-entry look-up
// finds, with texts that could break an array literal or a comparison of the wrong type.
TEST(StoredEntries, FoundTogetherAsOneByOne)
{
    test::TestFolder folder;
    if (!folder.onServer())
        GTEST_SKIP() << "the page-wide look-up is a server store's (storage_on_postgresql runs this)";
    const int own = folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("own")}});
    const int other =
        folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("other")}});

    struct Entry
    {
        QString link, title;
    };
    const QList<Entry> stored = {
        {QStringLiteral("http://h/say \"hi\""), QStringLiteral("甲 \"引\"")},
        {QStringLiteral("http://h/back\\slash,{x}"), QStringLiteral("NULL")},
        {QStringLiteral("http://h/Case"), QStringLiteral("Title,One")},
        {QStringLiteral("http://h/empty"), QStringLiteral("")},
        {QStringLiteral(" http://h/blank "), QStringLiteral("  两边  ")},
    };
    for (const Entry& e : stored)
        folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), own},
                                               {QStringLiteral("link"), e.link},
                                               {QStringLiteral("title"), e.title},
                                               {QStringLiteral("hashlink"), HashText(e.link)},
                                               {QStringLiteral("hashtitle"), HashText(e.title)}});
    folder.insert(QStringLiteral("list"),
                  {{QStringLiteral("planid"), other},
                   {QStringLiteral("link"), QStringLiteral("http://h/elsewhere")},
                   {QStringLiteral("title"), QStringLiteral("别处")},
                   {QStringLiteral("hashlink"), HashText(QStringLiteral("http://h/elsewhere"))},
                   {QStringLiteral("hashtitle"), HashText(QStringLiteral("别处"))}});

    QList<Entry> page = stored;
    page += {
        {QStringLiteral("http://h/case"), QStringLiteral("title,one")},     // letter case only
        {QStringLiteral("http://h/elsewhere"), QStringLiteral("别处")},     // another plan's
        {QStringLiteral("http://h/say \"hi\""), QStringLiteral("乙")},      // link known, title new
        {QStringLiteral("http://h/new"), QStringLiteral("甲 \"引\"")},      // title known, link new
        {QString::fromUtf8("http://h/nul\0x", 14), QStringLiteral("NULL")}, // not for the server
        {QStringLiteral("http://h/{\"}"), QStringLiteral("\\")},
    };

    for (const bool hashMode : {false, true}) {
        for (const int chkmode : {0, 1, 2}) {
            for (const bool ownOnly : {false, true}) {
                SCOPED_TRACE(testing::Message() << "hash " << hashMode << ", chkmode " << chkmode
                                                << ", own plan only " << ownOnly);
                QStringList links, titles;
                for (const Entry& e : page) {
                    links.append(hashMode ? HashText(e.link) : e.link);
                    titles.append(hashMode ? HashText(e.title) : e.title);
                }
                QList<qsizetype> found;
                QString error;
                ASSERT_TRUE(FindStoredEntries(folder.db(), chkmode, hashMode, ownOnly, own, links, titles,
                                              &found, &error))
                    << error.toStdString();

                QList<qsizetype> oneByOne;
                const QString sql = DuplicateLookupSql(chkmode, hashMode, ownOnly);
                for (qsizetype i = 0; i < page.size(); ++i) {
                    const bool byLink = sql.contains(QStringLiteral(":link"));
                    const bool byTitle = sql.contains(QStringLiteral(":title"));
                    // The server refuses such a text: the entry's own look-up reports it.
                    if ((byLink && links.at(i).contains(QChar(0))) ||
                        (byTitle && titles.at(i).contains(QChar(0))))
                        continue;
                    QSqlQuery q(folder.db());
                    ASSERT_TRUE(q.prepare(sql));
                    if (byLink)
                        q.bindValue(QStringLiteral(":link"), links.at(i));
                    if (byTitle)
                        q.bindValue(QStringLiteral(":title"), titles.at(i));
                    if (ownOnly)
                        q.bindValue(QStringLiteral(":planid"), own);
                    ASSERT_TRUE(q.exec());
                    if (q.next())
                        oneByOne.append(i);
                }
                std::sort(found.begin(), found.end());
                EXPECT_EQ(found, oneByOne);
                // Every stored entry is found by its own texts, whatever the mode.
                for (qsizetype i = 0; i < stored.size(); ++i)
                    EXPECT_TRUE(found.contains(i)) << i;
            }
        }
    }
    // No check mode, nothing to look up.
    QList<qsizetype> found{1};
    EXPECT_TRUE(FindStoredEntries(folder.db(), 3, true, false, own, {QStringLiteral("a")},
                                  {QStringLiteral("b")}, &found, nullptr));
    EXPECT_TRUE(found.isEmpty());
}

} // namespace

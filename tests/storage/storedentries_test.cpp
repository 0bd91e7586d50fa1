#include "rules/bytetext.h"
#include "storage/listrows.h"
#include "support/testdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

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
        {QStringLiteral("http://h/case"), QStringLiteral("title,one")}, // letter case only
        {QStringLiteral("http://h/elsewhere"), QStringLiteral("别处")}, // another plan's
        {QStringLiteral("http://h/say \"hi\""), QStringLiteral("乙")},  // link known, title new
        {QStringLiteral("http://h/new"), QStringLiteral("甲 \"引\"")},  // title known, link new
        {QStringLiteral("http://h/{\"}"), QStringLiteral("\\")},
        {QStringLiteral("http://h/Twin"), QStringLiteral("Twin")}, // twice on the page, in two cases
        {QStringLiteral("http://h/twin"), QStringLiteral("twin")},
        {QStringLiteral("http://h/dup"), QStringLiteral("双")}, // twice, exactly
        {QStringLiteral("http://h/dup"), QStringLiteral("双")},
        {QStringLiteral("http://h/alone"), QStringLiteral("独")},
    };

    // What the per-entry look-up says: whether entry i finds a stored copy, and whether
    // it would find entry j once j is stored (the two are then one article).
    const auto lookUp = [&](const QString& sql, const QString& link, const QString& title, bool ownOnly) {
        QSqlQuery q(folder.db());
        EXPECT_TRUE(q.prepare(sql));
        if (sql.contains(QStringLiteral(":link")))
            q.bindValue(QStringLiteral(":link"), link);
        if (sql.contains(QStringLiteral(":title")))
            q.bindValue(QStringLiteral(":title"), title);
        if (ownOnly)
            q.bindValue(QStringLiteral(":planid"), own);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.next();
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
                QList<EntryState> states;
                QString error;
                ASSERT_TRUE(FindStoredEntries(folder.db(), chkmode, hashMode, ownOnly, own, links, titles,
                                              &states, &error))
                    << error.toStdString();
                ASSERT_EQ(states.size(), page.size());

                const QString sql = DuplicateLookupSql(chkmode, hashMode, ownOnly);
                QList<bool> storedCopy;
                for (qsizetype i = 0; i < page.size(); ++i)
                    storedCopy << lookUp(sql, links.at(i), titles.at(i), ownOnly);
                std::vector<bool> twin(size_t(page.size()), false);
                for (qsizetype j = 0; j < page.size(); ++j) {
                    ASSERT_TRUE(folder.db().transaction());
                    QSqlQuery add(folder.db());
                    add.prepare(QStringLiteral("INSERT INTO list(planid, link, title, hashlink, hashtitle) "
                                               "VALUES(:p, :l, :t, :hl, :ht)"));
                    add.bindValue(QStringLiteral(":p"), own);
                    add.bindValue(QStringLiteral(":l"), page.at(j).link);
                    add.bindValue(QStringLiteral(":t"), page.at(j).title);
                    add.bindValue(QStringLiteral(":hl"), HashText(page.at(j).link));
                    add.bindValue(QStringLiteral(":ht"), HashText(page.at(j).title));
                    ASSERT_TRUE(add.exec());
                    for (qsizetype i = 0; i < page.size(); ++i) {
                        if (i != j && !storedCopy.at(i) && lookUp(sql, links.at(i), titles.at(i), ownOnly))
                            twin[size_t(i)] = true;
                    }
                    folder.db().rollback();
                }
                for (qsizetype i = 0; i < page.size(); ++i) {
                    const EntryState expected = storedCopy.at(i)  ? EntryState::Stored
                                                : twin[size_t(i)] ? EntryState::Unknown
                                                                  : EntryState::New;
                    EXPECT_EQ(int(states.at(i)), int(expected)) << "entry " << i;
                }
                // Every stored entry is found by its own texts, whatever the mode.
                for (qsizetype i = 0; i < stored.size(); ++i)
                    EXPECT_EQ(states.at(i), EntryState::Stored) << i;
            }
        }
    }

    // A text the server cannot hold stays for its own look-up, and with it on the page no
    // entry is taken for new: its copies could not be counted.
    QList<EntryState> states;
    ASSERT_TRUE(FindStoredEntries(folder.db(), 0, false, false, own,
                                  {QString::fromUtf8("http://h/nul\0x", 14), QStringLiteral("http://h/Case"),
                                   QStringLiteral("http://h/alone")},
                                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, &states,
                                  nullptr));
    EXPECT_EQ(states, (QList<EntryState>{EntryState::Unknown, EntryState::Stored, EntryState::Unknown}));
    // No check mode, nothing to look up.
    ASSERT_TRUE(FindStoredEntries(folder.db(), 3, true, false, own, {QStringLiteral("a")},
                                  {QStringLiteral("b")}, &states, nullptr));
    EXPECT_EQ(states, QList<EntryState>{EntryState::Unknown});
}

} // namespace

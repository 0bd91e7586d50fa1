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

// A page's new entries stored with one statement are the rows one insert each would give:
// the same values, NULL where a text is null, ids rising in the order given.
TEST(StoredEntries, StoredTogetherAsOneByOne)
{
    test::TestFolder folder;
    if (!folder.onServer())
        GTEST_SKIP() << "the page-wide insert is a server store's (storage_on_postgresql runs this)";
    const int plan = folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("p")}});
    const QList<NewListEntry> entries = {
        {QStringLiteral("甲 \"引\""), QStringLiteral("h1"), QStringLiteral("http://h/say \"hi\""),
         QStringLiteral("l1"), QString(), QString(), QStringLiteral("2026-12-14 01:02:03")},
        {QStringLiteral("NULL"), QString(), QStringLiteral("http://h/back\\slash,{x}"), QString(),
         QStringLiteral(""), QStringLiteral("<@a@>1<@/a@>"), QStringLiteral("2026-12-14 01:02:04")},
        {QStringLiteral(""), QStringLiteral("h3"), QStringLiteral("  http://h/blank "), QStringLiteral("l3"),
         QStringLiteral("http://h/p.jpg"), QStringLiteral("{\"}\\"), QString()},
    };
    const auto rows = [&](const QString& listlink) {
        QSqlQuery q(folder.db());
        q.prepare(
            QStringLiteral("SELECT planid, cid, listlink, title, hashtitle, link, hashlink, litpic, paras,"
                           " chkflag, actionflag, posttime, postflag, errflag FROM list WHERE listlink = ?"
                           " ORDER BY id"));
        q.addBindValue(listlink);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            // A null text and an empty one compare equal as QVariants: the null-ness goes
            // along. The two runs' own list pages are left out.
            for (int c = 0; c < 14; ++c)
                row << (c == 2 ? QVariant() : q.value(c)) << q.value(c).isNull();
            out.append(row);
        }
        return out;
    };
    for (const bool hashMode : {true, false}) {
        const QString one = QStringLiteral("one-%1").arg(hashMode),
                      all = QStringLiteral("all-%1").arg(hashMode);
        QSqlQuery insert(folder.db());
        ASSERT_TRUE(insert.prepare(NewEntrySql(hashMode))) << insert.lastError().text().toStdString();
        for (const NewListEntry& e : entries) {
            insert.bindValue(QStringLiteral(":planid"), plan);
            insert.bindValue(QStringLiteral(":cid"), 7);
            insert.bindValue(QStringLiteral(":listlink"), one);
            insert.bindValue(QStringLiteral(":title"), e.title);
            insert.bindValue(QStringLiteral(":link"), e.link);
            if (hashMode) {
                insert.bindValue(QStringLiteral(":hashtitle"), e.hashtitle);
                insert.bindValue(QStringLiteral(":hashlink"), e.hashlink);
            }
            insert.bindValue(QStringLiteral(":litpic"), e.litpic);
            insert.bindValue(QStringLiteral(":paras"), e.paras);
            insert.bindValue(QStringLiteral(":posttime"), e.posttime);
            ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        }
        QString error;
        ASSERT_TRUE(StoreNewEntries(folder.db(), hashMode, plan, 7, all, entries, &error))
            << error.toStdString();
        const QList<QVariantList> expected = rows(one);
        ASSERT_EQ(expected.size(), entries.size());
        EXPECT_EQ(rows(all), expected) << "hash mode " << hashMode;
        EXPECT_TRUE(expected.at(0).at(2 * 7 + 1).toBool()); // a null text is NULL, an empty one is not
        EXPECT_FALSE(expected.at(1).at(2 * 7 + 1).toBool());
    }
    // A text the server cannot hold fails the whole statement: nothing of it is stored.
    QString error;
    QList<NewListEntry> withNul = entries;
    withNul[1].title = QString::fromUtf8("a\0b", 3);
    EXPECT_FALSE(StoreNewEntries(folder.db(), false, plan, 7, QStringLiteral("nul"), withNul, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace

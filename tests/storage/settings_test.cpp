/*
 * Tests how base-table settings are loaded into ProgramSettings, how local settings are prepared
 * from the store, how the announcement field decodes, and how IniFile reads and writes profile
 * files. Each TestFolder gives a fresh store that the tests change with SQL. They then reload into
 * the same ProgramSettings object, so each load is checked against whatever an earlier load left
 * in it. The IniFile tests write raw bytes to a temporary file and read them back through separate
 * IniFile instances.
 */
#include "storage/inifile.h"
#include "storage/settings.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

TEST(Settings, BaseRowDefaults)
{
    TestFolder f;
    ProgramSettings s;
    // The network timeout starts at 120 and, after a load, takes the base row's readtimeout (60
    // here, 15 further down).
    EXPECT_EQ(s.networkTimeout, 120); // before the first load
    LoadBaseSettings(f.db(), s);
    EXPECT_TRUE(s.base.found);
    EXPECT_EQ(s.base.delaytime, 30);
    EXPECT_EQ(s.base.readtimeout, 60);
    EXPECT_EQ(s.networkTimeout, 60);
    EXPECT_EQ(s.base.trymax, 2); // delivered trymax 1 → two attempts
    EXPECT_TRUE(s.base.istrimrule);
    EXPECT_EQ(s.base.acceptlan, QStringLiteral("zh-CN"));
    EXPECT_EQ(s.base.transrule2, QStringLiteral("<span title=<%var%>><%content%></span>"));
    EXPECT_EQ(s.base.transruleyd, QStringLiteral("errorCode=<%var%>result=<%content%>"));
    // With no timed plan the list is a lone comma; ids sit between commas, as in the list built
    // below.
    EXPECT_EQ(s.base.timedPlans, QStringLiteral(","));

    struct Case
    {
        QVariant stored;
        int attempts;
    };
    // The stored trymax counts retries, so attempts are trymax plus one but never fewer than one,
    // and NULL counts as the delivered 1: NULL gives 2, 0 gives 1, 3 gives 4 and -7 gives 1.
    for (const Case& c : {Case{QVariant(), 2}, Case{0, 1}, Case{3, 4}, Case{-7, 1}}) {
        f.exec(QStringLiteral("UPDATE base SET trymax=%1")
                   .arg(c.stored.isNull() ? QStringLiteral("NULL") : c.stored.toString()));
        LoadBaseSettings(f.db(), s);
        EXPECT_EQ(s.base.trymax, c.attempts) << c.stored.toString().toStdString();
    }

    // Several fields change at once, showing that a NULL falls back to its default while the
    // others are taken as stored.
    f.exec(QStringLiteral("UPDATE base SET readtimeout=15, delaytime=NULL, transrule='mine'"));
    LoadBaseSettings(f.db(), s);
    EXPECT_EQ(s.networkTimeout, 15);
    EXPECT_EQ(s.base.delaytime, 30);
    EXPECT_EQ(s.base.transrule, QStringLiteral("mine"));
}

TEST(Settings, TimedPlansAndMissingRow)
{
    TestFolder f;
    // Older files may hold the texts; a server's typed column holds what copying made of them.
    const QVariant yes = f.onServer() ? QVariant(1) : QVariant(QStringLiteral("True"));
    const QVariant no = f.onServer() ? QVariant(0) : QVariant(QStringLiteral("False"));
    const int a = f.insert(QStringLiteral("plan"), {{QStringLiteral("istime"), 1}});
    f.insert(QStringLiteral("plan"), {{QStringLiteral("istime"), 0}});
    const int c = f.insert(QStringLiteral("plan"), {{QStringLiteral("istime"), yes}});
    f.insert(QStringLiteral("plan"), {{QStringLiteral("istime"), no}});
    ProgramSettings s;
    LoadBaseSettings(f.db(), s);
    // Only a and c are listed, in insertion order, since their istime is 1 or the true text; 0 and
    // the false text leave a plan out.
    EXPECT_EQ(s.base.timedPlans, QStringLiteral(",%1,%2,").arg(a).arg(c));

    // Every load sees the plans as they are now: a window switched off, a plan removed,
    // a timed plan added; and what the run noted in between is reset as before.
    f.exec(QStringLiteral("UPDATE plan SET istime=0 WHERE id=%1").arg(a));
    // Set by hand to check that a reload clears it back to a lone comma.
    s.base.timerActivatedPlans = QStringLiteral(",%1,").arg(c);
    LoadBaseSettings(f.db(), s);
    EXPECT_EQ(s.base.timedPlans, QStringLiteral(",%1,").arg(c));
    EXPECT_EQ(s.base.timerActivatedPlans, QStringLiteral(","));
    f.exec(QStringLiteral("DELETE FROM plan WHERE id=%1").arg(c));
    const int e = f.insert(QStringLiteral("plan"), {{QStringLiteral("istime"), 1}});
    LoadBaseSettings(f.db(), s);
    EXPECT_EQ(s.base.timedPlans, QStringLiteral(",%1,").arg(e));
    f.exec(QStringLiteral("UPDATE base SET userAgent='agent-2'"));
    LoadBaseSettings(f.db(), s);
    EXPECT_EQ(s.base.userAgent, QStringLiteral("agent-2"));

    s.base.userAgent = QStringLiteral("kept");
    // With the base row gone, the load reports found as false and leaves the fields of the earlier
    // load as they were.
    f.exec(QStringLiteral("DELETE FROM base"));
    LoadBaseSettings(f.db(), s);
    EXPECT_FALSE(s.base.found);
    EXPECT_EQ(s.base.userAgent, QStringLiteral("kept"));
}

TEST(Settings, Reserve1Decoding)
{
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"a", ""}, {"ab", ""}};
    // The announcement is stored as base64 of GB18030 bytes between two wrapper characters.
    EXPECT_EQ(DecodeReserve1(QStringLiteral("[") +
                             QString::fromLatin1(QByteArray("\xB9\xAB\xB8\xE6").toBase64()) +
                             QStringLiteral("]")),
              QStringLiteral("公告"));
    EXPECT_EQ(DecodeReserve1(QStringLiteral("[aGVsbG8=]")), QStringLiteral("hello"));
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(DecodeReserve1(QString::fromUtf8(stored)), QString::fromUtf8(expected)) << stored;
}

TEST(Settings, PrepareLocalSettingsProbesHashColumnsAndLock)
{
    TestFolder f;
    ProgramSettings s;
    LoadBaseSettings(f.db(), s);
    PrepareLocalSettings(f.db(), s, f.path());
    EXPECT_TRUE(s.listHasHashColumns);
    EXPECT_FALSE(s.configLocked);
    EXPECT_EQ(s.iniPath, QDir(f.path()).filePath(QStringLiteral("Mossgrove.ini")));

    f.exec(QStringLiteral("DROP INDEX ihashlink"));
    f.exec(QStringLiteral("ALTER TABLE list DROP COLUMN hashlink"));
    // A non-blank lock password, even with spaces around it, sets configLocked.
    f.exec(QStringLiteral("UPDATE base SET lockpwd=' MTIz '"));
    LoadBaseSettings(f.db(), s);
    PrepareLocalSettings(f.db(), s, f.path());
    EXPECT_FALSE(s.listHasHashColumns);
    EXPECT_TRUE(s.configLocked);
}

TEST(IniFile, ReadsAndWritesLikeTheProfileFunctions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Mossgrove.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A byte-order mark, a comment line, CRLF line ends, spaces around the equals sign, a
        // non-numeric value and a key given twice.
        f.write(
            "\xEF\xBB\xBF; comment\r\n[Show]\r\nTop = 10\r\nheight=abc\r\n[planday]\r\nplan3=2\r\nplan3=9\r\n"
            "plantime3=2026-12-01 08:30:00\r\n");
    }
    IniFile ini(path);
    // Section and key names match regardless of letter case, and the spaces around 10 are dropped.
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("top"), -1), 10);
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("Left"), -1), -1);
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("height"), 0),
              0); // unreadable → default
    // Of the two plan3 entries, the first one (2) is read.
    EXPECT_EQ(ini.readInteger(QStringLiteral("planday"), QStringLiteral("plan3"), -1), 2);
    EXPECT_EQ(ini.readDateTime(QStringLiteral("planday"), QStringLiteral("plantime3"), {}),
              QDateTime(QDate(2026, 12, 1), QTime(8, 30)));
    EXPECT_FALSE(ini.hasSection(QStringLiteral("base")));

    QString error;
    ASSERT_TRUE(
        ini.writeString(QStringLiteral("base"), QStringLiteral("curplanid"), QStringLiteral("7"), &error))
        << error.toStdString();
    // Writing under SHOW and Top updates the existing Show section's key, since the later read of
    // show and top gives 25.
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("SHOW"), QStringLiteral("Top"), 25));
    ASSERT_TRUE(
        ini.writeString(QStringLiteral("product"), QStringLiteral("softname"), QStringLiteral("a\r\nb=c")));
    IniFile reread(path);
    EXPECT_EQ(reread.readString(QStringLiteral("base"), QStringLiteral("curplanid")), QStringLiteral("7"));
    EXPECT_EQ(reread.readInteger(QStringLiteral("show"), QStringLiteral("top"), -1), 25);
    // The CR and the LF each become a space, and the equals sign inside the value survives.
    EXPECT_EQ(reread.readString(QStringLiteral("product"), QStringLiteral("softname")),
              QStringLiteral("a  b=c"));
    // Entries that were not written survive the rewrite, and the first plan3 still wins.
    EXPECT_EQ(reread.readInteger(QStringLiteral("planday"), QStringLiteral("plan3"), -1), 2);
}

TEST(IniFile, MissingOrUnwritableFile)
{
    QTemporaryDir dir;
    IniFile missing(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(missing.readInteger(QStringLiteral("show"), QStringLiteral("Width"), 0), 0);
    QString error;
    // A missing file is not a load error; reads just return their defaults.
    EXPECT_FALSE(missing.loadError(&error));

    IniFile unwritable(dir.filePath(QStringLiteral("no/such/folder/Mossgrove.ini")));
    // The folder does not exist, so the write fails and reports why through error.
    EXPECT_FALSE(unwritable.writeInteger(QStringLiteral("show"), QStringLiteral("Top"), 1, &error));
    EXPECT_FALSE(error.isEmpty());
}

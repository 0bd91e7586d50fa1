/*
 * Checks AppSession from two directions. One is how automatic start is decided, either from an
 * argument or from the isauto column of base. The other is how the ini file and the database hand
 * the product number, the selected plans, the current plan and the restart limits from one session
 * on a folder to the next.
 */
#include "run/session.h"
#include "storage/inifile.h"
#include "support/testdb.h"

#include <QDir>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;

TEST(AppSession, AutomaticStartFromSettingOrArgument)
{
    // Matching ignores case and needs the leading slash, with /auto as a prefix (/autorun counts,
    // auto does not). The value after an option listed in WindowValueOptions is skipped, and after
    // -- no option is recognised any more, so /auto counts there.
    const std::pair<QStringList, bool> cases[] = {
        {{"mossgrove"}, false},
        {{"mossgrove", "/AUTO"}, true},
        {{"mossgrove", "/autorun"}, true},
        {{"mossgrove", "auto"}, false},
        {{"/auto/mossgrove"}, false}, // the program's own path does not count
        // Any position, but never as the value of an option.
        {{"mossgrove", "--folder", "/srv/mv", "/Auto"}, true},
        {{"mossgrove", "--folder", "/automation/x"}, false},
        {{"mossgrove", "--screenshot", "/autoshot.png", "--screenshot-tab", "2"}, false},
        {{"mossgrove", "--folder", "/automation/x", "/auto"}, true},
        {{"mossgrove", "--", "--folder", "/auto"}, true},
    };
    // mid(1) drops the program path, so it is never examined.
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(AppSession::HasAutoArgument(args.mid(1), AppSession::WindowValueOptions()), expected)
            << args.join(u' ').toStdString();
    {
        test::TestFolder folder;
        // The value /automation/x of --folder is not taken for /auto, and the folder's base row
        // starts with isauto unset.
        AppSession session(folder.path(), {QStringLiteral("mossgrove"), QStringLiteral("--folder"),
                                           QStringLiteral("/automation/x")});
        QString error;
        ASSERT_TRUE(session.open(&error)) << error.toStdString();
        EXPECT_FALSE(session.automaticStart());
    }

    test::TestFolder folder;
    // The database setting alone turns automatic start on, without any argument.
    folder.exec(QStringLiteral("UPDATE base SET isauto=1"));
    AppSession session(folder.path(), {QStringLiteral("mossgrove")});
    QString error;
    ASSERT_TRUE(session.open(&error)) << error.toStdString();
    EXPECT_TRUE(session.automaticStart());
}

TEST(AppSession, IniStateAcrossRuns)
{
    test::TestFolder folder;
    {
        AppSession session(folder.path(), {QStringLiteral("/opt/mossgrove/mossgrove")});
        QString error;
        ASSERT_TRUE(session.open(&error));
        // A fresh folder reports product number 20000.
        EXPECT_EQ(session.productNumber(), 20000);
        session.settings().base.reccj = 4;
        // Plans 3 and 7 are selected and 7 is current; the selection is stored as ",3,7", one
        // leading comma per id, as checked below.
        session.saveOnClose({QStringLiteral("3"), QStringLiteral("7")}, QStringLiteral("7"));
        EXPECT_TRUE(session.takeWarnings().isEmpty());
    }
    IniFile ini(QDir(folder.path()).filePath(QStringLiteral("Mossgrove.ini")));
    // Closing writes the product type, name and number into the [product] section of the ini file.
    EXPECT_EQ(ini.readString(QStringLiteral("product"), QStringLiteral("type")), QStringLiteral("free"));
    EXPECT_EQ(ini.readString(QStringLiteral("product"), QStringLiteral("softname")),
              QStringLiteral("mossgrove"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("product"), QStringLiteral("ver"), 0), 20000);
    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT recplansel, reccj FROM base")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral(",3,7"));
    EXPECT_EQ(q.value(1).toInt(), 4);
    q.finish(); // release the read lock before the next session writes

    // A newer product number in the ini file is taken over by the database.
    ini.writeInteger(QStringLiteral("product"), QStringLiteral("ver"), 20100);
    // accerr in [base] becomes the first restart limit; the second, not set, stays 0.
    ini.writeInteger(QStringLiteral("base"), QStringLiteral("accerr"), 5);
    AppSession next(folder.path(), {QStringLiteral("mossgrove"), QStringLiteral("/auto")});
    QString error;
    ASSERT_TRUE(next.open(&error));
    EXPECT_EQ(next.productNumber(), 20100);
    // The current plan saved by the previous session is handed out once.
    EXPECT_EQ(next.takeSavedCurrentPlan(), QStringLiteral("7"));
    EXPECT_EQ(next.takeSavedCurrentPlan(), QString()); // consumed
    EXPECT_EQ(next.restartLimits(), std::make_pair(5, 0));
    EXPECT_EQ(next.settings().base.recplansel, QStringLiteral(",3,7"));
}

/*
 * Tests the lock-password helpers. HashLockPassword yields an argon2id string with a fresh salt on
 * each call, and the string never embeds the password or its base64 form. VerifyLockPassword
 * accepts a candidate against either such a hash or a legacy stored value, and an empty password
 * stands for no lock. The last test stores a hash through the base table and reads it back with
 * LoadBaseSettings, to show the value keeps its full length.
 */
#include "storage/lockpassword.h"
#include "storage/settings.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;

TEST(LockPassword, StoredValueIsASaltedHashThatCannotBeReadBack)
{
    // The password mixes case with a percent sign and a quote, so the lowercase candidate below
    // must fail.
    const QString password = QStringLiteral("Abc%'123");
    const QString first = HashLockPassword(password);
    const QString second = HashLockPassword(password);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith(QLatin1String("$argon2id$")));
    EXPECT_NE(first, second); // a fresh salt each time
    EXPECT_FALSE(first.contains(password));
    // The legacy form is base64, so the hash must not simply wrap that encoding either.
    EXPECT_FALSE(first.contains(QString::fromLatin1(password.toLatin1().toBase64())));
    EXPECT_FALSE(IsLegacyLockPassword(first));

    EXPECT_TRUE(VerifyLockPassword(password, first));
    EXPECT_TRUE(VerifyLockPassword(password, second));
    EXPECT_FALSE(VerifyLockPassword(QStringLiteral("abc%'123"), first));
    EXPECT_FALSE(VerifyLockPassword(QString(), first));
}

TEST(LockPassword, EmptyPasswordMeansNoLockAndOldBase64StillUnlocks)
{
    EXPECT_TRUE(HashLockPassword(QString()).isEmpty());
    // An empty or blank stored value means no lock, so nothing verifies against it, not even the
    // empty password.
    EXPECT_FALSE(VerifyLockPassword(QString(), QString()));
    EXPECT_FALSE(VerifyLockPassword(QString(), QStringLiteral("  ")));

    // "MTIz" is what an older version stored for "123".
    EXPECT_TRUE(IsLegacyLockPassword(QStringLiteral("MTIz")));
    // Spaces around a stored legacy value are ignored when comparing.
    EXPECT_TRUE(VerifyLockPassword(QStringLiteral("123"), QStringLiteral(" MTIz ")));
    EXPECT_FALSE(VerifyLockPassword(QStringLiteral("1234"), QStringLiteral("MTIz")));
}

TEST(LockPassword, HashSurvivesTheNarrowColumnOfTheBaseRow)
{
    // lockpwd is declared TEXT(30); the hash is longer and must come back whole.
    test::TestFolder f;
    const QString hash = HashLockPassword(QStringLiteral("secret"));
    // Guards the premise: a hash of 30 characters or fewer would prove nothing about the narrow
    // column.
    ASSERT_GT(hash.size(), 30);
    QSqlQuery q(f.db());
    q.prepare(QStringLiteral("UPDATE base SET lockpwd=:pwd"));
    q.bindValue(QStringLiteral(":pwd"), hash);
    ASSERT_TRUE(q.exec());
    ProgramSettings s;
    LoadBaseSettings(f.db(), s);
    EXPECT_EQ(s.base.lockpwd, hash);
    EXPECT_TRUE(VerifyLockPassword(QStringLiteral("secret"), s.base.lockpwd));
}

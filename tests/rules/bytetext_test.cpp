#include "rules/bytetext.h"
#include "rules/codepage.h"

#include <gtest/gtest.h>

using namespace mossgrove;

TEST(ReplaceAll, CaseModesAndEmptyArguments)
{
    EXPECT_EQ(ReplaceAllCase("aAaa", "a", "b"), QByteArray("bAbb"));
    EXPECT_EQ(ReplaceAllNoCase("aAaa", "a", "b"), QByteArray("bbbb"));
    EXPECT_EQ(ReplaceAllCase("aaa", "aa", "x"), QByteArray("xa")); // non-overlapping
    EXPECT_EQ(ReplaceAllCase("abc", "", "x"), QByteArray("abc"));
    EXPECT_EQ(ReplaceAllCase("abc", "abc", ""), QByteArray(""));
    // Only ASCII letters fold: one Chinese word never stands for another whose bytes
    // differ by the distance between upper and lower case.
    const QByteArray zhong = ToNarrow(QStringLiteral("中")); // D6 D0
    QByteArray other = zhong;
    other[0] = static_cast<char>(0xF6);
    EXPECT_EQ(ReplaceAllNoCase(other, zhong, "x"), other);
    EXPECT_EQ(PosNoCase("B", "abcb", 1), 2);
    EXPECT_EQ(PosNoCase("B", "abcb", 3), 4);
    EXPECT_EQ(PosNoCase("B", "abcb", 5), 0);
    EXPECT_EQ(PosNoCase("", "abcb", 1), 0);
}

TEST(ReplaceAllDbcs, NeverStartsAMatchInsideADoubleByteCharacter)
{
    // A character whose second byte is the letter a, followed by a real a.
    QByteArray text;
    for (char16_t c = 0x4E00; c < 0x9FA5; ++c) {
        const QByteArray b = ToNarrow(QString(QChar(c)));
        if (b.size() == 2 && b.at(1) == 'a') {
            text = b + "a";
            break;
        }
    }
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(ReplaceAllDbcs(text, "a", "X", true), text.left(2) + "X");
    EXPECT_EQ(ReplaceAllDbcs(text, "A", "X", false), text.left(2) + "X");
    EXPECT_EQ(ReplaceAllDbcs(text, "A", "X", true), text);
    // A four-byte character is passed over whole.
    const QByteArray four = ToNarrow(QStringLiteral("\U0001F600")) + "0";
    ASSERT_EQ(four.size(), 5);
    EXPECT_EQ(ReplaceAllDbcs(four, "0", "-", true), four.left(4) + "-");
    EXPECT_EQ(ReplaceAllDbcs("##x", "#x", "!", true), QByteArray("#!"));
}

TEST(SplitBySeparator, PiecesBetweenSeparators)
{
    EXPECT_EQ(SplitBySeparator("a==b====c==", "=="), QByteArrayList({"a", "b", "c"}));
    EXPECT_EQ(SplitBySeparator("aABb", "AB"), QByteArrayList({"a", "b"}));
    EXPECT_EQ(SplitBySeparator("aabb", "AB"), QByteArrayList({"aabb"}));
    EXPECT_TRUE(SplitBySeparator("", "x").isEmpty());
    EXPECT_TRUE(SplitBySeparator("abc", "").isEmpty());
}

TEST(SplitIntoChunks, PiecesOfBoundedLengthKeepSurrogatePairs)
{
    QStringList pieces{QStringLiteral("kept")};
    SplitIntoChunks(QStringLiteral("abcdefg"), 3, pieces);
    EXPECT_EQ(pieces, QStringList({"kept", "abc", "def", "g"}));
    QStringList pairs;
    SplitIntoChunks(QStringLiteral("a\U0001F600b"), 2, pairs);
    EXPECT_EQ(pairs, QStringList({"a", "\U0001F600", "b"}));
    QStringList none;
    SplitIntoChunks(QString(), 5, none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(HashText, MultiplyBy131OverNarrowBytes)
{
    EXPECT_EQ(HashText(QStringLiteral("abc")), QStringLiteral("1677554"));
    EXPECT_EQ(HashText(QString()), QStringLiteral("0"));
    // Wraps modulo 2^32 and stays unsigned.
    EXPECT_EQ(HashText(QString(20, u'z')).toULongLong() <= 4294967295ull, true);
    quint32 h = 0;
    for (char c : ToNarrow(QStringLiteral("中文标题")))
        h = h * 131u + static_cast<unsigned char>(c);
    EXPECT_EQ(HashText(QStringLiteral("中文标题")), QString::number(h));
    // ASCII before the first double-byte character, as in links and mixed titles.
    EXPECT_EQ(HashText(QStringLiteral("a/苔藓x")), QStringLiteral("3093103576"));
}

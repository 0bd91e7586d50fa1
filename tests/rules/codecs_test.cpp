#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/entities.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace mossgrove;

TEST(DecodeEscapes, EscapesEntitiesAndPercentRuns)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"%u4e2d\\u6587", "中文"},
        {"%U4E2D\\U6587", "中文"},
        {"&#x4E2D;&#25991;", "中文"},
        {"&#X41;&#x41;", "AA"},
        {"&amp;lt;b&amp;gt;", "<b>"},
        {"&AMP;", "&AMP;"},               // names are case-sensitive
        {"&eacute;&OElig;&euro;", "éŒ€"}, // every character survives the working code page
        {"&nbsp;x", " x"},
        {"a+b%20c", "a b c"},
        {"%E4%B8%AD", "中"}, // a UTF-8 run
        {"%D6%D0", "中"},    // two bytes: working-code-page bytes
        {"100%", "100%"},
        {"%zz%4", "%zz%4"},
        {"&#37;41", "A"},            // a % produced by an entity starts an escape
        {"\\u0026amp;", "&"},        // an entity produced by an escape is decoded
        {"&#128512;", "\U0001F600"}, // beyond 16 bits: the real character
        {"&#0;&#xD800;&#9999999;&#x12;", "&#0;&#xD800;&#9999999;\x12"},
        {"&#x1F600;", "&#x1F600;"},       // more than four hex digits are not an entity
        {"\\ud83d\\ude00", "\U0001F600"}, // two escapes make one character
        {"\\u12", "\\u12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeEscapes(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(NamedEntities, TableIsCompleteAndOrdered)
{
    const auto table = NamedEntities();
    ASSERT_EQ(table.size(), 252u);
    EXPECT_EQ(QString::fromUtf16(table[0].name), QStringLiteral("&amp;"));
    QSet<QString> names;
    for (const NamedEntity& e : table)
        names.insert(QString::fromUtf16(e.name));
    EXPECT_EQ(names.size(), 252);
    EXPECT_EQ(DecodeNamedEntities(QStringLiteral("&hearts;&Omega;&yuml;&sigmaf;&lang;")),
              QStringLiteral("♥Ωÿς\u2329"));
}

TEST(PercentDecode, RunsAreDecodedInPlace)
{
    EXPECT_EQ(PercentDecode("a%41%42+b"), QByteArray("aAB b"));
    EXPECT_EQ(PercentDecode("%E4%B8%ADx%E4%B8"), ToNarrow(QStringLiteral("中x")) + QByteArray("\xE4\xB8"));
    EXPECT_EQ(PercentDecode("%"), QByteArray("%"));
    EXPECT_EQ(PercentDecode("%4"), QByteArray("%4"));
    EXPECT_EQ(DecodeUtf8Strict("\xE4\xB8"), QString());
}

TEST(Blanks, NormalizeAndTrim)
{
    EXPECT_EQ(NormalizeBlanks(QStringLiteral("a\t\r\nb")), QStringLiteral("a b"));
    EXPECT_EQ(NormalizeBlanks(QStringLiteral("a\u3000 b")), QStringLiteral("a  b"));
    EXPECT_EQ(NormalizeBlanks(QStringLiteral("a&NBSP; b")), QStringLiteral("a  b"));
    EXPECT_EQ(TrimBlanks(QStringLiteral("\u3000 abc \u3000\r\n")), QStringLiteral("abc"));
    EXPECT_EQ(TrimBlanks(QStringLiteral(" \u3000 ")), QString());
    EXPECT_EQ(TrimQuestionMarks("??a?b??"), QByteArray("a?b"));
    EXPECT_EQ(TrimQuestionMarks("???"), QByteArray());
}

TEST(DecodeDownloadLink, SchemesOfDownloadManagers)
{
    const QByteArray url("http://dl.example/file.zip");
    EXPECT_EQ(DecodeDownloadLink("thunder://" + ("AA" + url + "ZZ").toBase64()), url);
    EXPECT_EQ(DecodeDownloadLink("Thunder://" + ("AA" + url + "ZZ").toBase64()), url);
    EXPECT_EQ(DecodeDownloadLink("thunder://" + url.toBase64()), QByteArray());
    EXPECT_EQ(DecodeDownloadLink("flashget://" + ("[FLASHGET]" + url + "[FLASHGET]").toBase64() + "&abc"),
              url);
    EXPECT_EQ(DecodeDownloadLink("qqdl://" + url.toBase64()), url);
    EXPECT_EQ(DecodeDownloadLink("ftp://x/y"), QByteArray("ftp://x/y"));
}

TEST(CodePageToUtf8, ConvertsFromTheNamedCodePage)
{
    EXPECT_EQ(CodePageToUtf8(QByteArray("\xA4\xA4"), 950), QStringLiteral("中").toUtf8());
    EXPECT_EQ(CodePageToUtf8(QByteArray("\x93\xfa"), 932), QStringLiteral("日").toUtf8());
    EXPECT_EQ(CodePageToUtf8(QByteArray("\xC6\xFC"), 20932), QStringLiteral("日").toUtf8());
    EXPECT_EQ(CodePageToUtf8(ToNarrow(QStringLiteral("中文")), 936), QStringLiteral("中文").toUtf8());
    EXPECT_EQ(CodePageToUtf8(ToNarrow(QStringLiteral("中文")), 12345), QStringLiteral("中文").toUtf8());
}

// Pages are mostly ASCII, which the conversions copy in blocks; every odd character at
// every place around a block's edges must come out as ICU converts it.
TEST(CodePage, AsciiRunsAroundOddCharactersAgreeWithIcu)
{
    QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    const QString odd[] = {
        QStringLiteral("中"),             // GBK, two bytes
        QStringLiteral("€"),              // two bytes outside GB2312
        QString(QChar(0x80)),             // four bytes
        QString(QChar(0xE000)),           // private use
        QStringLiteral("\U00020BB7"),     // a surrogate pair, four bytes
        QStringLiteral("中文混排\u00e9"), // a run of them
        QString(QChar(0x7F)),             // the last ASCII code
    };
    for (const QString& c : odd) {
        for (const int length : {0, 1, 15, 16, 17, 31, 33, 70}) {
            for (int at = 0; at <= length; at += (length > 20 ? 7 : 1)) {
                QString text(length, u'a');
                for (int k = 0; k < length; ++k)
                    text[k] = QChar(u'!' + (k * 7) % 90);
                text.insert(at, c);
                const QByteArray narrow = ToNarrow(text);
                ASSERT_EQ(narrow, QByteArray(encoder.encode(text))) << text.toStdString();
                ASSERT_EQ(ToWide(narrow), text) << text.toStdString();
            }
        }
    }
    // Bytes that are no character, or half of one, next to ASCII runs.
    const QByteArray badBytes[] = {"\x80",    "\xFF", "\x81", "\xD6\xD0", "\x81\x30", "\x81\x30\x81\x30",
                                   "\xD6\x7F"};
    for (const QByteArray& b : badBytes) {
        for (const int length : {0, 15, 16, 17, 40}) {
            for (int at = 0; at <= length; ++at) {
                QByteArray raw(length, 'x');
                raw.insert(at, b);
                ASSERT_EQ(ToWide(raw), QString(decoder.decode(raw))) << raw.toHex().toStdString();
            }
        }
    }
    // A long text of four-byte characters uses up the room the conversion set aside for
    // ASCII; the run after it must still fit.
    const QString wide = QString(3000, QChar(0x80)) + QString(5000, u'z');
    EXPECT_EQ(ToNarrow(wide), QByteArray(encoder.encode(wide)));
}

TEST(CodePage, NarrowSizeIsTheSizeOfTheNarrowForm)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("ascii only"),
        QStringLiteral("中文€\u00e9\uE000"),
        QStringLiteral("a\U00020BB7b\U0001F600"),
        QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00),
        QString(QChar(0xD83D)),
    };
    for (const QString& t : texts)
        EXPECT_EQ(NarrowSize(t), ToNarrow(t).size()) << t.toStdString();
}

// A caller may keep the bytes as the narrow form of their wide text only when narrowing
// that text gives the bytes back: every two-byte code and every four-byte code of the
// BMP between ASCII, then pages of GBK, Big5 and broken bytes.
TEST(CodePage, RoundTripsOnlyWhenNarrowingGivesTheBytesBack)
{
    int claimed = 0;
    int wrong = 0;
    const auto check = [&](const QByteArray& bytes) {
        bool roundTrips = false;
        const QString wide = ToWide(bytes, &roundTrips);
        wrong += wide != ToWide(bytes);
        if (roundTrips) {
            ++claimed;
            wrong += ToNarrow(wide) != bytes;
        }
    };
    for (int b1 = 0x81; b1 <= 0xFE; ++b1)
        for (int b2 = 0x40; b2 <= 0xFE; ++b2)
            check(QByteArray("a") + char(b1) + char(b2) + "z");
    for (int b2 = 0x30; b2 <= 0x31; ++b2)
        for (int b3 = 0x81; b3 <= 0xFE; ++b3)
            for (int b4 = 0x30; b4 <= 0x39; ++b4)
                check(QByteArray("a\x84") + char(b2) + char(b3) + char(b4) + "z");
    for (int b1 = 0x81; b1 <= 0x83; ++b1)
        for (int b3 = 0x81; b3 <= 0xFE; b3 += 5)
            check(QByteArray("a") + char(b1) + "\x35" + char(b3) + "\x36z");
    const QByteArray pages[] = {
        QStringEncoder("GBK").encode(QStringLiteral("<p>苔藓养护的十个要点 <img src=\"/a.png\"></p>")),
        QStringEncoder("Big5").encode(QStringLiteral("<p>繁體中文的頁面，許功蓋</p>")),
        QByteArray("<p>\x80 half \xD6</p>"),
        QByteArray("\x95\x32\x82\x36 beyond the BMP"),
        QByteArray("\xFF\xFE broken"),
        QByteArray(),
    };
    for (const QByteArray& page : pages)
        check(page);
    EXPECT_EQ(wrong, 0);
    // Nearly all of it is text that converts back: the flag is no blanket "no".
    EXPECT_GT(claimed, 23000);
    bool roundTrips = false;
    ToWide(QByteArray("<p>\x80</p>"), &roundTrips);
    EXPECT_FALSE(roundTrips);
}

// Four-byte characters are read without handing the whole text to ICU; each of the BMP,
// a spread beyond it, and the malformed sequences next to them must read as ICU reads
// them, between ASCII and a two-byte character.
TEST(CodePage, FourByteCharactersAgreeWithIcu)
{
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    const auto check = [&](const QByteArray& four) {
        const QByteArray text = "ab" + four + "\xD6\xD0z";
        return ToWide(text) == QString(decoder.decode(text));
    };
    int mismatches = 0;
    for (int b1 = 0x81; b1 <= 0x84; ++b1)
        for (int b2 = 0x30; b2 <= 0x39; ++b2)
            for (int b3 = 0x81; b3 <= 0xFE; ++b3)
                for (int b4 = 0x30; b4 <= 0x39; ++b4) {
                    const char four[] = {char(b1), char(b2), char(b3), char(b4)};
                    mismatches += !check(QByteArray(four, 4));
                }
    EXPECT_EQ(mismatches, 0);
    const QByteArray others[] = {"\x90\x30\x81\x30", "\x95\x32\x82\x36", "\xE3\x32\x9A\x35",
                                 "\xE3\x32\x9A\x36", "\xFE\x39\xFE\x39", "\x85\x30\x81\x30",
                                 "\x8F\x39\xFE\x39", "\x84\x31\xA4\x37", "\x84\x31\xA5\x30",
                                 "\x81\x30\x81",     "\x81\x30\x7F\x30", "\x81\x30\x81\x3A"};
    for (const QByteArray& four : others)
        EXPECT_TRUE(check(four)) << four.toHex().toStdString();
}

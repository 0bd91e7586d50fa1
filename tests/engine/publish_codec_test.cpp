#include "base/clock.h"
#include "engine/enginecontext.h"
#include "engine/publish/publishsteps.h"
#include "engine/publish/targetcodec.h"
#include "net/urlops.h"
#include "rules/codepage.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// What a reader of the target's code page makes of the bytes: the code page decoded
// strictly, then the decimal references a form sends for everything else.
QString readBack(const QByteArray& bytes, const char* codePage, bool* clean)
{
    QStringDecoder decoder(codePage, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *clean = decoder.isValid() && !decoder.hasError() && !text.contains(QChar(0xFFFD));
    static const QRegularExpression reference(QStringLiteral("&#([0-9]+);"));
    QString out;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        // Appended unit by unit: the UTF-32 conversions would take U+FEFF for a byte-order mark.
        const char32_t code = m.captured(1).toUInt();
        if (QChar::requiresSurrogates(code)) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

} // namespace

TEST(TargetEncoding, EachCodePage)
{
    const QString simplified = QStringLiteral("汉字");
    const QByteArray big5Traditional("\xBA\x7E\xA6\x72");         // 漢字 in Big5
    const QByteArray utf8Traditional("\xE6\xBC\xA2\xE5\xAD\x97"); // 漢字 in UTF-8
    struct Case
    {
        int codePage;
        bool translated;
        QString text;
        QByteArray expected;
    };
    const Case cases[] = {
        {0, false, simplified, ToNarrow(simplified)},
        {0, true, simplified, ToNarrow(simplified)},
        {1, false, simplified, simplified.toUtf8()},
        {2, false, simplified, big5Traditional},
        {2, true, simplified, big5Traditional},
        {8, false, simplified, utf8Traditional},
        {8, true, simplified, simplified.toUtf8()},
        // Big5 bytes that were read in the working code page are read again as Big5.
        {4, false, ToWide(big5Traditional), utf8Traditional},
        {4, true, simplified, simplified.toUtf8()},
        {3, false, ToWide(big5Traditional), ToNarrow(simplified)},
        {3, true, simplified, ToNarrow(simplified)},
        {9, false, ToWide(big5Traditional), simplified.toUtf8()},
        {6, false, ToWide(QByteArray("\x82\xA0")), QStringLiteral("あ").toUtf8()}, // Shift_JIS
        {5, true, simplified, simplified.toUtf8()},
        // What a GBK or Big5 site cannot hold goes as references, as from a browser's form.
        {0, false, QStringLiteral("中©\u2003한\U0001F600€"),
         QByteArray("\xD6\xD0&#169;&#8195;&#54620;&#128512;\x80")},
        {3, true, QStringLiteral("中한"), QByteArray("\xD6\xD0&#54620;")},
        {2, false, QStringLiteral("汉한"), QByteArray("\xBA\x7E&#54620;")},
        {8, false, QStringLiteral("汉한"), QStringLiteral("漢한").toUtf8()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeForTarget(c.translated, c.codePage, c.text), c.expected)
            << c.codePage << ' ' << c.translated;
}

TEST(TargetEncoding, NothingALegacyTargetLacksIsDropped)
{
    // Default-ignorable characters, a character beyond the BMP and, for Big5, the Private
    // Use characters GBK pages carry, whose code page 950 bytes other Big5 readers misread.
    struct Case
    {
        int codePage;
        const char* reader;
        QString text;
    };
    const QString ignorable = QStringLiteral("a\uFEFFb\u200Bc\u200Dd\u2060e\U0001F600f中");
    const QString privateUse = QStringLiteral("中\uE5C2\uE011\uE002文");
    const Case cases[] = {
        {0, "windows-936", ignorable},
        {2, "windows-950", ignorable},
        {2, "windows-950", privateUse},
        // GBK's own user-defined area round-trips, so its bytes stay.
        {0, "GB18030", privateUse},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = EncodeForTarget(false, c.codePage, c.text);
        bool clean = false;
        EXPECT_EQ(readBack(bytes, c.reader, &clean), c.text) << c.codePage << ' ' << bytes.constData();
        EXPECT_TRUE(clean) << c.codePage << ' ' << bytes.toHex().constData();
    }
    const QByteArray big5 = EncodeForTarget(false, 2, privateUse);
    EXPECT_EQ(big5, QByteArray("\xA4\xA4&#58818;&#57361;&#57346;\xA4\xE5"));
    EXPECT_EQ(EncodeForTarget(false, 0, privateUse).count("&#"), 0);
}

TEST(TargetEncoding, FormPairsTrimOnlyOutsideTheDefaultCodePage)
{
    EXPECT_EQ(publish::EncodePair(0, QStringLiteral(" title "), QStringLiteral(" a b&c "), false),
              QByteArray("+title+=+a+b%26c+"));
    EXPECT_EQ(publish::EncodePair(1, QStringLiteral(" title "), QStringLiteral(" 中 "), false),
              QByteArray("title=%e4%b8%ad"));
    EXPECT_EQ(publish::EncodePair(0, QStringLiteral("t"), QStringLiteral("中*@._-$!'()"), false),
              QByteArray("t=%d6%d0*@._-$!'()"));
}

// UTF-8 targets get their pairs encoded in one pass; each character of the BMP, pairs and
// lone halves of surrogates, blanks and the bytes FormEncode keeps must come out as
// FormEncode of EncodeForTarget does, under every setting that sends UTF-8.
TEST(TargetEncoding, Utf8PairsAreFormEncodedAsBefore)
{
    QString every;
    for (int c = 1; c < 0x10000; ++c)
        every += QChar(c);
    const QString texts[] = {
        every,
        QStringLiteral(" 苔藓 a+b&c=d %41 \r\n\t!$'()*-.@_~"),
        QStringLiteral("微景观 𠀋 ☃"),
        QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDFFF),
        QString(70000, u'中') + QStringLiteral("end"),
        QString(),
    };
    for (const QString& text : texts) {
        for (const int codePage : {1, 4, 9}) {
            for (const bool translated : {false, true}) {
                const QByteArray expected =
                    "t=" + FormEncode(EncodeForTarget(translated, codePage, TrimControl(text)));
                ASSERT_EQ(publish::EncodePair(codePage, QStringLiteral("t"), text, translated), expected)
                    << codePage << ' ' << translated << ' ' << text.left(20).toStdString();
            }
        }
    }
}

TEST(TargetAnswers, DecodingAndVerdicts)
{
    EXPECT_EQ(DecodeAnswerText(QByteArray("<meta charset=\"utf-8\">\xE4\xB8\xAD\xFF")),
              QStringLiteral("<meta charset=\"utf-8\">中\uFFFD"));
    EXPECT_EQ(DecodeAnswerText(ToNarrow(QStringLiteral("  成功 "))), QStringLiteral("成功"));
    EXPECT_EQ(DecodeAnswerText(QStringLiteral("成功").toUtf8()), QStringLiteral("成功"));
    EXPECT_EQ(DecodeResponse("??1??"), QStringLiteral("1"));

    struct Verdict
    {
        const char* answer;
        int verdict;
    };
    for (const Verdict& v : {Verdict{"1", 1}, Verdict{"xx[YES]", 1}, Verdict{"0", 0}, Verdict{"a [no] b", 0},
                             Verdict{"2", -1}, Verdict{"", -1}, Verdict{"10", 1}})
        EXPECT_EQ(publish::CheckVerdict(DecodeResponse(v.answer)), v.verdict) << v.answer;
}

TEST(TargetAnswers, PublishSuccessRules)
{
    TRDataPost post;
    struct Case
    {
        bool login;
        const char* okCode;
        const char* answer;
        bool accepted;
    };
    const Case cases[] = {
        {false, "", "1", true},       {false, "", "x[ok]", true},        {false, "", "[reply]", true},
        {false, "", "done", false},   {false, "done", "all DONE", true}, {false, "done", "nope", false},
        {true, "", "", true},         {true, "", "page", false},         {true, "posted", "was Posted", true},
        {true, "posted", "1", false},
    };
    for (const Case& c : cases) {
        post.isloginpost = c.login;
        post.postokcode = QString::fromUtf8(c.okCode);
        EXPECT_EQ(publish::PublishAccepted(post, QString::fromUtf8(c.answer)), c.accepted)
            << c.login << c.okCode << c.answer;
    }
}

TEST(TargetEncoding, LinesAreSetByName)
{
    QList<QByteArray> lines{"a=1", "b=2"};
    publish::SetLine(lines, "a", "3");
    publish::SetLine(lines, "c", "4");
    publish::SetLine(lines, "b", "");
    EXPECT_EQ(lines, (QList<QByteArray>{"a=3", "c=4"}));
}

// The converters are kept between texts: nothing of one text (a half character at its
// end, the code page last used) may show in the next.
TEST(TargetEncoding, EachTextIsEncodedOnItsOwn)
{
    const QString highHalf = QStringLiteral("a") + QChar(0xD83D);
    const QString lowHalf = QString(QChar(0xDE00)) + QStringLiteral("b");
    const QByteArray high = EncodeWithReferences(highHalf, "windows-936", PrivateUse::AsBytes);
    const QByteArray low = EncodeWithReferences(lowHalf, "windows-936", PrivateUse::AsBytes);
    EXPECT_EQ(high, QByteArray("a&#55357;"));
    EXPECT_EQ(low, QByteArray("&#56832;b"));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(EncodeForTarget(false, 0, highHalf), high);
        EXPECT_EQ(EncodeForTarget(false, 2, QStringLiteral("中")), QByteArray("\xA4\xA4"));
        EXPECT_EQ(EncodeForTarget(false, 0, lowHalf), low);
        EXPECT_EQ(EncodeForTarget(false, 0, QStringLiteral("中\U0001F600")), QByteArray("\xD6\xD0&#128512;"));
    }
}

// Labels nothing resolved are dropped from the parameters; the text around them, in
// characters of any width, comes through unchanged.
TEST(PostParameters, UnresolvedLabelsAreRemoved)
{
    ProgramSettings settings;
    RunState run;
    EngineContext ctx{QSqlDatabase(), settings, run, SystemClock(), QString()};
    EnginePublishingSteps steps(ctx);
    const QString wide = QStringLiteral("€\U00020BB7\u00e9");
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("前<[未知项]>中<%无此标签%>后"), QStringLiteral("前中后")},
        {wide + QStringLiteral("<%a%><[b]>") + wide, wide + wide},
        {QStringLiteral("<[开<%内%>]>"), QString()},
        {QStringLiteral("不闭合<%x <[y"), QStringLiteral("不闭合<%x <[y")},
    };
    TRDataFile file;
    for (const auto& [templ, expected] : cases)
        file.postParams.append({QStringLiteral("p"), templ, QString()});
    steps.ResolvePostParameters(file);
    for (qsizetype i = 0; i < file.postParams.size(); ++i)
        EXPECT_EQ(file.postParams.at(i).value, cases[i].second) << cases[i].first.toStdString();
}

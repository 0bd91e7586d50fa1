// Keyword tests, synonym rewriting, the paragraph shuffle and the synonym worker.

#include "../run/fakes.h"
#include "base/runstate.h"
#include "engine/publish/intermediate.h"
#include "engine/publish/synworker.h"
#include "rules/codepage.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

QByteArray n(const char* utf8)
{
    return ToNarrow(QString::fromUtf8(utf8));
}

QString w(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(WordTests, KeywordsAndSensitiveWords)
{
    struct Case
    {
        const char* list;
        const char* text;
        bool keyword;
        const char* sensitive; // the line found, or "" for none
    };
    const Case cases[] = {
        {"", "任何标题", true, ""},
        {"   \r\n\r\n", "任何标题", false, ""}, // only blank lines: nothing can be found
        {"苔藓\r\n花园", "秘密花园", true, "花园"},
        {"MOSS", "garden moss", true, "MOSS"},
        {"苔藓\n赌博", "今日新闻", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasRequiredKeyword(w(c.list), w(c.text)), c.keyword) << c.list;
        QString word = QStringLiteral("stale");
        EXPECT_EQ(FindSensitiveWord(w(c.list), w(c.text), word), *c.sensitive != 0) << c.list;
        EXPECT_EQ(word, w(c.sensitive));
    }
}

TEST(SynonymReplace, MatchesWholeCharactersOnly)
{
    // 0xB0 0xD6 is one character and 0xD0 0xA1 the next: the bytes D6 D0 in between
    // spell 中 but belong to neither.
    const QByteArray straddling = QByteArray::fromHex("b0d6d0a1");
    EXPECT_EQ(ReplaceWholeCharsNoCase(straddling, n("中"), "X"), straddling);
    // A trail byte in the ASCII letter range is part of a character and never folds.
    EXPECT_EQ(ReplaceWholeCharsNoCase(QByteArray::fromHex("8141"), QByteArray::fromHex("8161"), "X"),
              QByteArray::fromHex("8141"));
    EXPECT_EQ(ReplaceWholeCharsNoCase(n("苔MOSS和Moss"), "moss", n("藓")), n("苔藓和藓"));
    EXPECT_EQ(ReplaceWholeCharsNoCase(n("中国中国"), n("中国"), ""), QByteArray());
    // A four-byte character is passed over whole.
    const QByteArray four = ToNarrow(QString::fromUcs4(U"\U00020000中"));
    EXPECT_EQ(ReplaceWholeCharsNoCase(four, n("中"), "Z"), four.left(4) + "Z");
}

TEST(SynonymReplace, EntryForms)
{
    QRandomGenerator rng(7);
    struct Case
    {
        const char* list;
        const char* split;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"苔藓=青苔", "=", "苔藓很美，苔藓很绿", "青苔很美，青苔很绿"},
        {"苔藓=", "=", "苔藓很美", "很美"},           // a word alone deletes it
        {"=苔藓", "=", "苔藓很美", "苔藓很美"},       // starts with the separator: inert
        {"苔藓 青苔", "=", "苔藓很美", "苔藓很美"},   // no separator: inert
        {"A=B\r\nB=C", "=", "xAx", "xCx"},            // later entries see earlier results
        {"旧=新 =", "=", "旧的", "新 的"},            // the trailing blank of a word stays
        {"fooABbarabbaz", "AB", "foo!", "barabbaz!"}, // the split is case-sensitive
        {"\t苔\v藓=青\f苔", "=", "苔藓", "青苔"},     // TAB, VT and FF are removed first
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToWide(ApplySynonyms(n(c.text), n(c.list), c.split, rng)), w(c.expected)) << c.list;
}

TEST(SynonymReplace, OneChoicePerEntryAndPiece)
{
    QRandomGenerator rng(11);
    const QByteArray text = n("中国，中国，中国");
    for (int round = 0; round < 20; ++round) {
        const QString out = ToWide(ApplySynonyms(text, n("中国=中华=华夏=祖国"), "=", rng));
        const QStringList parts = out.split(u'，');
        ASSERT_EQ(parts.size(), 3);
        EXPECT_TRUE(parts[0] == w("中华") || parts[0] == w("华夏") || parts[0] == w("祖国"))
            << out.toStdString();
        EXPECT_EQ(parts[1], parts[0]);
        EXPECT_EQ(parts[2], parts[0]);
    }
}

TEST(ParagraphShuffle, MoveCounts)
{
    const int cases[][3] = {{25, 3, 9}, {4, 3, 3}, {10, 1, 2}, {1, 5, 0}, {30, 0, 0}, {2, 10, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ShuffleMoveCount(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(ParagraphShuffle, KeepsEveryParagraphAndThePages)
{
    QRandomGenerator rng(3);
    QByteArray page;
    for (int i = 0; i < 25; ++i)
        page += "<p>" + QByteArray::number(i) + "</p>";
    int moves = 0;
    const QByteArray shuffled = ShuffleParagraphs(page, 3, rng, nullptr, &moves);
    EXPECT_EQ(moves, 9);
    QByteArrayList before = SplitParagraphs(page), after = SplitParagraphs(shuffled);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);

    // Short texts, pages without paragraph tags and level 0 are left alone.
    EXPECT_EQ(ShuffleParagraphs("<p>a<p>b", 5, rng), QByteArray("<p>a<p>b"));
    EXPECT_EQ(ShuffleParagraphs("no paragraphs at all here", 5, rng),
              QByteArray("no paragraphs at all here"));
    EXPECT_EQ(ShuffleParagraphs(page, 0, rng), page);
    // Pages stay in order, and an empty page between two separators is dropped.
    const QByteArray two = ShuffleParagraphs("<p>1</p><p>2</p>#-0-##-0-#<p>3</p><br>4", 5, rng);
    EXPECT_EQ(two.count("#-0-#"), 1);
    EXPECT_TRUE(two.indexOf("<p>3</p>") > two.indexOf("#-0-#"));
}

class SynonymWorker : public ::testing::Test
{
protected:
    SynonymWorker() { run.BeginRun(); }
    RecordingLog log;
    RunState run;
    Tsynthread worker;
};

TEST_F(SynonymWorker, RewritesOnTheWorkerThread)
{
    EXPECT_EQ(RewriteWithSynonyms(worker, run, 10, w("苔藓的养护方法"), w("养护=照料\r\n方法=办法"), "=", 0),
              w("苔藓的照料办法"));
    // Nothing to do: the text comes back without a job.
    EXPECT_EQ(RewriteWithSynonyms(worker, run, 10, w("苔藓"), QString(), "=", 0), w("苔藓"));
    EXPECT_FALSE(run.requestWait);
}

TEST_F(SynonymWorker, TimedOutJobNeverTouchesTheNextOne)
{
    // Long enough to outlast a one-second limit: many entries over a long text.
    QString list;
    for (int i = 0; i < 20000; ++i)
        list += QStringLiteral("词%1=字%1\r\n").arg(i);
    const QString text = QString(w("苔藓花园")).repeated(25000);
    EXPECT_EQ(RewriteWithSynonyms(worker, run, 1, text, list, "=", 0), text);
    EXPECT_TRUE(log.contains(QStringLiteral("状态：伪原创超时"), LogColour::Blue));
    EXPECT_FALSE(run.requestWait);

    // The next job gets its own answer, whatever the abandoned one still does.
    EXPECT_EQ(RewriteWithSynonyms(worker, run, 10, w("旧"), w("旧=新"), "=", 0), w("新"));
}

TEST_F(SynonymWorker, StopEndsTheWait)
{
    QString list;
    for (int i = 0; i < 20000; ++i)
        list += QStringLiteral("词%1=字%1\r\n").arg(i);
    const QString text = QString(w("苔藓花园")).repeated(25000);
    QTimer::singleShot(100, [this] { run.stop = true; });
    const QString out = RewriteWithSynonyms(worker, run, 30, text, list, "=", 0);
    EXPECT_EQ(out.size(), text.size()); // partial or untouched, never cut
    EXPECT_TRUE(log.contains(QStringLiteral("状态：运行中止"), LogColour::Red));
}

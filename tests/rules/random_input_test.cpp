// Bounded random-input runs of the rule compiler, the matching primitives, tidy groups and
// the code-page conversion. Each test stops after a fixed time budget, so the suite stays
// fast under sanitizers too; the seed is fixed, so a failure can be replayed.

#include "base/records.h"
#include "fixedclock.h"
#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/labels.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/steplabels.h"
#include "rules/tidy.h"

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <random>

using namespace mossgrove;

namespace {

constexpr qint64 kBudgetMs = 1500;

const QStringList kPieces{
    "<%content%>",
    "<%var%>",
    "<%fileid%>",
    "<%title%>",
    "<%itemdata%>",
    "<%itemdata1%>",
    "<%itemdata2%>",
    "<%p=2%>",
    "<%p=1-3%>",
    "<%p=x%>",
    "<%eq!=1-5,a%>",
    "<%r=1-3,a-c%>",
    "<[time=yyyy-mm-dd w u]>",
    "<%s=loop,1,3,1,2%>",
    "<%l=noloop,5,1,2,5%>",
    "<%crlf%>",
    "<%blank%>",
    "<%null%>",
    "<%br%>",
    "<[标题]>",
    "<%",
    "%>",
    "<[",
    "]>",
    "<%=%>",
    "<%~%>",
    "(",
    ")",
    "[",
    "]",
    "\\",
    "$1",
    "$",
    "^",
    "|",
    "{",
    "}",
    "*",
    "+",
    "?",
    ".",
    "中",
    "乗",
    "\u3000",
    "\U0001F600",
    "\r\n",
    "\n",
    "\t",
    " ",
    "<p>",
    "</p>",
    "<a href=\"x\">",
    "</a>",
    "<b>",
    "</b>",
    "a",
    "B",
    "1",
    "-",
    ",",
    "#-0-#",
    "&amp;",
    "&#x41;",
    "%41",
    "\\u4e2d",
};

class Generator
{
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}
    QString text(int maxPieces)
    {
        QString out;
        const int n = std::uniform_int_distribution<int>(0, maxPieces)(m_rng);
        for (int i = 0; i < n; ++i)
            out += kPieces[std::uniform_int_distribution<qsizetype>(0, kPieces.size() - 1)(m_rng)];
        return out;
    }
    QString anyUtf16(int maxLength)
    {
        QString out;
        const int n = std::uniform_int_distribution<int>(0, maxLength)(m_rng);
        for (int i = 0; i < n; ++i) {
            const int kind = std::uniform_int_distribution<int>(0, 3)(m_rng);
            char32_t c = 0;
            if (kind == 0)
                c = std::uniform_int_distribution<char32_t>(1, 0x7F)(m_rng);
            else if (kind == 1)
                c = std::uniform_int_distribution<char32_t>(0x4E00, 0x9FA5)(m_rng);
            else if (kind == 2)
                c = std::uniform_int_distribution<char32_t>(0x80, 0xFFFF)(m_rng);
            else
                c = std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(m_rng);
            if (c >= 0xD800 && c <= 0xDFFF)
                c = u'?';
            out += QString::fromUcs4(&c, 1);
        }
        return out;
    }
    QByteArray bytes(int maxLength)
    {
        QByteArray out;
        const int n = std::uniform_int_distribution<int>(0, maxLength)(m_rng);
        for (int i = 0; i < n; ++i)
            out += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(m_rng));
        return out;
    }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    std::mt19937 m_rng;
};

// Runs body until the budget is spent; returns the number of rounds.
template <typename Body> int forBudget(Body body)
{
    QElapsedTimer timer;
    timer.start();
    int rounds = 0;
    while (timer.elapsed() < kBudgetMs) {
        body(rounds);
        ++rounds;
    }
    return rounds;
}

} // namespace

TEST(RandomInput, EscapedRuleTextMatchesItselfExactly)
{
    Generator gen(20240507);
    forBudget([&](int round) {
        QString literal = round % 2 ? gen.text(12) : gen.anyUtf16(24);
        literal.remove(u'\r').remove(u'\n').remove(u'\f').remove(u'\v');
        if (literal.isEmpty())
            return;
        const QString pattern = QStringLiteral("(") + EscapeRulePattern(literal) + QStringLiteral(")");
        ASSERT_EQ(MatchFirstGroup(pattern, literal, false), literal) << literal.toStdString();
    });
}

TEST(RandomInput, RulesAndTidyGroupsNeverCrashOrHang)
{
    Generator gen(7);
    const test::FixedClock clock(QDateTime(QDate(2024, 5, 7), QTime(13, 5, 9)));
    TRDataFile article;
    article.listTitle = QStringLiteral("标题");
    const int rounds = forBudget([&](int round) {
        const QString rule = gen.text(10);
        const QString page = gen.text(60);
        MatchNamedFields(rule, page, true);
        CollectFirstGroups(CompileContentRule(rule), page, QStringLiteral("#-0-#"), true);
        MatchFirstGroup(CompileContentRule(rule), page, true);
        RegexReplace(page, rule, gen.text(4), round % 2 == 0, true);
        CheckLabelUsage(rule, round % 4);

        QString groups = QStringLiteral("<@g@>");
        const int rules = 1 + gen.below(4);
        for (int i = 0; i < rules; ++i)
            groups += gen.text(6) + (gen.below(5) ? QStringLiteral("<%=%>") : QString()) + gen.text(4) +
                      QStringLiteral("<%~%>");
        groups += QStringLiteral("<@/g@>");
        QList<TidyProblem> problems;
        ApplyTidyGroup(groups, page, QStringLiteral("G"), round % 2 ? &article : nullptr, clock, &problems);
        for (const TidyProblem& p : problems)
            ASSERT_FALSE(p.error.isEmpty());

        QString labels = gen.text(8);
        AdvanceStepLabels(labels, clock);
        PreviewStepExpansion(gen.text(8), 50, clock);
        DecodeEscapes(gen.text(10));
    });
    EXPECT_GT(rounds, 0);
}

TEST(RandomInput, CodePageConversionAgreesWithIcu)
{
    Generator gen(936);
    QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    forBudget([&](int) {
        const QString text = gen.anyUtf16(40);
        const QByteArray narrow = ToNarrow(text);
        ASSERT_EQ(narrow, QByteArray(encoder.encode(text)));
        ASSERT_EQ(ToWide(narrow), text); // nothing is lost
        const QByteArray raw = gen.bytes(40);
        ASSERT_EQ(ToWide(raw), QString(decoder.decode(raw))) << raw.toHex().toStdString();
    });
    // Lone surrogate halves are encoded as ICU encodes them.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
    EXPECT_EQ(ToNarrow(lone), QByteArray(encoder.encode(lone)));
}

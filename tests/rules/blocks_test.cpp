/*
 * Tests the rule text helpers: named blocks of the form <@name@>...<@/name@> read by ExtractBlock
 * and SplitBlocks, and EscapeRulePattern turning rule text into a pattern that matches that text
 * byte by byte in its narrow form. RegexReplace and MatchFirstGroup are checked for references,
 * invalid patterns and runaway backtracking, and SplitLines for line breaks. Each test builds its
 * own input and compares exact output, so the tests share no state.
 */
#include "rules/blocks.h"
#include "rules/codepage.h"
#include "rules/markup.h"

#include <gtest/gtest.h>

using namespace mossgrove;

TEST(ExtractBlock, FindsBlocksByLiteralNameIgnoringAsciiCase)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* expected;
    };
    // Names are matched literally, so '.' and '(' act as plain characters, and ASCII case is
    // ignored. A repeated block gives its first body, and a missing block or empty text gives an
    // empty string.
    const Case cases[] = {
        {"a.b", "<@a.b@>x<@/a.b@>", "x"},
        {"a.b", "<@aXb@>x<@/aXb@>", ""},
        {"Abc", "<@abc@>x<@/abc@>", "x"},
        {"正文", "<@标题@>t<@/标题@>\r\n<@正文@> body\r\nline <@/正文@>", " body\r\nline "},
        {"g(1)", "<@g(1)@>paren<@/g(1)@>", "paren"},
        {"a", "<@a@>first<@/a@><@a@>second<@/a@>", "first"},
        {"missing", "<@a@>x<@/a@>", ""},
        {"a", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractBlock(QString::fromUtf8(c.name), QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.expected))
            << c.name << " in " << c.text;
    }
}

TEST(SplitBlocks, NamesAndBodiesInOrder)
{
    // \r\n and \n both separate blocks, and the block whose name is a single blank is dropped, so
    // three blocks give two.
    const auto blocks =
        SplitBlocks(QStringLiteral("<@g1@>x<@/g1@>\r\n<@g2@>y\r\nz<@/g2@>\n<@ @>blank<@/ @>"));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].name, QStringLiteral("g1"));
    EXPECT_EQ(blocks[0].body, QStringLiteral("x"));
    EXPECT_EQ(blocks[1].name, QStringLiteral("g2"));
    EXPECT_EQ(blocks[1].body, QStringLiteral("y\r\nz"));
}

TEST(SplitBlocks, OnlyLineBreaksSeparateBlocks)
{
    // A blank between blocks keeps them in one piece, of which only the first is read.
    const auto blocks = SplitBlocks(QStringLiteral("<@g1@>x<@/g1@> <@g2@>y<@/g2@>"));
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].name, QStringLiteral("g1"));
    EXPECT_TRUE(SplitBlocks(QStringLiteral("no blocks here")).isEmpty());
}

TEST(EscapeRulePattern, EveryCharacterOfARuleMatchesItself)
{
    // Characters whose second GB18030 byte is a pattern metacharacter or an ASCII letter.
    QString tricky;
    // Searches CJK characters from U+4E00 for up to 40 whose GB18030 form has two bytes, the
    // second a pattern metacharacter or A/a. At least 8 must be found for the test to mean
    // anything.
    for (char16_t c = 0x4E00; c < 0x9FA5 && tricky.size() < 40; ++c) {
        const QByteArray b = ToNarrow(QString(QChar(c)));
        if (b.size() == 2 && QByteArrayView("[\\|{}^Aa").contains(b.at(1)))
            tricky += QChar(c);
    }
    ASSERT_GE(tricky.size(), 8);
    const QString rule =
        QStringLiteral("<p class=\"x\">(a+b)? $1 ") + tricky + QStringLiteral("<%content%></p>");
    QString pattern = EscapeRulePattern(rule);
    // The placeholder survives escaping unchanged and is then swapped for a lazy capture group.
    pattern.replace(QStringLiteral("<%content%>"), QStringLiteral("([\\s\\S]*?)"));
    const QString page =
        QStringLiteral("junk<P CLASS=\"X\">(A+B)? $1 ") + tricky + QStringLiteral("value</p>");
    // The page differs from the rule in the ASCII case of the tag and the text, and with true as
    // the last argument it still yields the captured value.
    EXPECT_EQ(MatchFirstGroup(pattern, page, true), QStringLiteral("value"));

    // A Chinese character must not match another one that differs only in the case of a byte.
    const QString upper = QString::fromUtf8("\u4E00"); // 0xD2BB
    for (const QChar c : tricky) {
        QByteArray swapped = ToNarrow(QString(c));
        // Only characters whose second byte is A or a are tried; flipping that byte's case gives
        // the bytes of another character.
        if (swapped.at(1) == 'A' || swapped.at(1) == 'a') {
            swapped[1] = swapped.at(1) == 'A' ? 'a' : 'A';
            const QString other = ToWide(swapped);
            // The escaped character followed by (x) must not match the swapped character, so no
            // group comes back.
            EXPECT_EQ(
                MatchFirstGroup(EscapeRulePattern(QString(c)) + QStringLiteral("(x)"), other + u'x', false),
                QString())
                << "escape of U+" << QString::number(c.unicode(), 16).toStdString();
        }
    }
    (void)upper;
}

TEST(EscapeRulePattern, LineBreaksMatchAnyWhitespaceRun)
{
    // Consecutive line breaks collapse into one \s+, which then matches blanks, tabs and a newline
    // alike.
    const QString pattern =
        EscapeRulePattern(QStringLiteral("<td>\r\n\r\n<b>")) + QStringLiteral("([\\s\\S]*?)</b>");
    EXPECT_EQ(MatchFirstGroup(pattern, QStringLiteral("<td> \t\n <b>ok</b>"), false), QStringLiteral("ok"));
}

// The rule is made narrow once and each character's bytes read at their place; that must
// give what narrowing each character on its own gives, for every character of the BMP,
// pairs and lone halves of surrogates, next to line breaks, NUL and metacharacters.
TEST(EscapeRulePattern, EscapesEachCharacterAsItsOwnNarrowBytes)
{
    // Reference escaping, one character at a time. Runs of \r, \n, \f and \v become \s+, NUL
    // becomes \0, ASCII metacharacters get a backslash, and other characters become the hex bytes
    // of their own narrow form. Those are wrapped in (?-i:...) when a byte is an ASCII letter, so
    // case-insensitive matching cannot alter them.
    const auto byCharacter = [](const QString& rule) {
        QString out;
        for (qsizetype i = 0; i < rule.size(); ++i) {
            const char16_t c = rule.at(i).unicode();
            if (c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v') {
                while (i + 1 < rule.size() && QStringView(u"\r\n\f\v").contains(rule.at(i + 1)))
                    ++i;
                out += QStringLiteral("\\s+");
            } else if (c == 0) {
                out += QStringLiteral("\\0");
            } else if (c < 0x80) {
                if (QStringView(u"$()*+.?[\\]^{|}").contains(QChar(c)))
                    out += u'\\';
                out += QChar(c);
            } else {
                // A high surrogate followed by a low one is narrowed as one character; a lone half
                // is narrowed alone.
                const bool pair =
                    QChar::isHighSurrogate(c) && i + 1 < rule.size() && rule.at(i + 1).isLowSurrogate();
                QString hex;
                bool letter = false;
                for (const char b : ToNarrow(rule.mid(i, pair ? 2 : 1))) {
                    const auto u = static_cast<unsigned char>(b);
                    letter = letter || (u < 0x80 && QChar(u).isLetter());
                    hex += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
                }
                out += letter ? QStringLiteral("(?-i:") + hex + u')' : hex;
                // Skips the low half of a pair that has already been written.
                i += pair;
            }
        }
        return out;
    };
    QString every;
    // Takes every code unit from 1 below U+3000 and every third one above, lone surrogates
    // included; NUL is tested in the next rule.
    for (int c = 1; c < 0x10000; c += (c < 0x3000 ? 1 : 3))
        every += QChar(c);
    const QString rules[] = {
        every,
        QStringLiteral("标题\r\n\r\n<%content%>\n(正文)") + QChar(0) + QStringLiteral("€é\U00020BB7x"),
        QString(QChar(0xD800)) + QStringLiteral("中") + QChar(0xDC00) + QChar(0xD83D),
        QStringLiteral("ascii only (a+b)"),
        QString(),
    };
    for (const QString& rule : rules)
        EXPECT_EQ(EscapeRulePattern(rule), byCharacter(rule)) << rule.left(20).toStdString();
}

TEST(RegexReplace, ReferencesAndErrors)
{
    struct Case
    {
        const char* pattern;
        const char* replacement;
        bool keep;
        bool all;
        const char* expected;
    };
    // With keep false the replacement is inserted as written, $1 included. With keep true, $n and
    // ${name} are expanded and $$ gives $. With all false only the first match is replaced. An
    // empty pattern leaves the text as it was.
    const Case cases[] = {
        {"(b)", "$1$1", false, true, "a$1$1c$1$1"},
        {"(b)", "[$1]", true, true, "a[b]c[b]"},
        {"(b)", "[$1]", true, false, "a[b]cb"},
        {"(?<n>b)", "${n}$$", true, false, "ab$cb"},
        {"b", "\\", false, true, "a\\c\\"},
        {"", "x", false, true, "abcb"},
        {"(", "x", false, true, "abcb"}, // an invalid pattern leaves the text alone
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(RegexReplace(QStringLiteral("abcb"), QString::fromUtf8(c.pattern),
                               QString::fromUtf8(c.replacement), c.keep, c.all, &error),
                  QString::fromUtf8(c.expected))
            << c.pattern << " -> " << c.replacement;
    }
    QString error;
    RegexReplace(QStringLiteral("abc"), QStringLiteral("("), QStringLiteral("x"), false, true, &error);
    EXPECT_FALSE(error.isEmpty());
}

TEST(Regex, PathologicalPatternEndsWithAnError)
{
    // Forty letters and a '!' send the nested quantifier into heavy backtracking; the text must
    // come back unchanged and an error must be set.
    const QString subject = QString(40, u'a') + u'!';
    QString error;
    const QString result =
        RegexReplace(subject, QStringLiteral("^(\\w+\\s?)*$"), QStringLiteral("x"), false, true, &error);
    EXPECT_EQ(result, subject);
    EXPECT_FALSE(error.isEmpty());
}

TEST(SplitLines, ReadsLinesLikeAStringList)
{
    // A trailing line break adds no empty line, an empty line between two others is kept, and \r
    // alone also ends a line.
    EXPECT_EQ(SplitLines(QStringLiteral("a\r\nb\r\n")), QStringList({"a", "b"}));
    EXPECT_EQ(SplitLines(QStringLiteral("a\nb\rc")), QStringList({"a", "b", "c"}));
    EXPECT_EQ(SplitLines(QStringLiteral("a\r\n\r\nb")), QStringList({"a", "", "b"}));
    EXPECT_TRUE(SplitLines(QString()).isEmpty());
}

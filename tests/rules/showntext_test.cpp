#include "rules/showntext.h"

#include <gtest/gtest.h>

using namespace mossgrove;

TEST(ShownTitle, DecodesReferencesOnceAndDropsDirectionOverrides)
{
    struct Case
    {
        const char* what;
        QString stored;
        QString shown;
    };
    // Anything that is not a valid reference stays literal: unknown names, empty or non-hex
    // digits, zero, surrogate values, values above U+10FFFF, and a reference missing its
    // semicolon. "&amp;lt;" becomes "&lt;" and stops there, which shows decoding runs once.
    const Case cases[] = {
        {"named", QStringLiteral("新闻 &raquo; 正文 &ldquo;引&rdquo;"), QStringLiteral("新闻 » 正文 “引”")},
        {"numeric, both bases", QStringLiteral("a&#8212;b&#x2014;c&#X1F600;"),
         QStringLiteral("a—b—c") + QString::fromUcs4(U"\U0001F600", 1)},
        {"decoded once only", QStringLiteral("&amp;lt;b&amp;gt;"), QStringLiteral("&lt;b&gt;")},
        {"unknown and malformed stay", QStringLiteral("R&D &bogus; &#; &#xZZ; &#0; &#xD800; &#x110000; &amp"),
         QStringLiteral("R&D &bogus; &#; &#xZZ; &#0; &#xD800; &#x110000; &amp")},
        {"names are case-sensitive", QStringLiteral("&AMP; &Eacute;"), QStringLiteral("&AMP; É")},
        {"override", QStringLiteral("abc\u202Egpj.exe"), QStringLiteral("abcgpj.exe")},
        {"every embedding, override and isolate",
         QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069"),
         QStringLiteral("abcdefgh")},
        {"override written as a reference", QStringLiteral("abc&#8238;gpj.exe &#x2066;x"),
         QStringLiteral("abcgpj.exe x")},
        {"marks and joiners are text, not overrides", QStringLiteral("a\u200Fb\u200Dc"),
         QStringLiteral("a\u200Fb\u200Dc")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownTitle(c.stored), c.shown) << c.what;
}

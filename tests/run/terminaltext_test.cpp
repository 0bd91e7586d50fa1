#include "base/log.h"

#include <gtest/gtest.h>

using namespace mossgrove;

// Page text on a terminal: escapes, bells, carriage returns and C1 controls are replaced,
// line feeds, tabs and every printable character stay.
TEST(TerminalSafeText, ControlCharactersAreReplaced)
{
    const QChar r(0xFFFD);
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("标题\x1b]0;pwned\x07尾"),
         QStringLiteral("标题") + r + QStringLiteral("]0;pwned") + r + u'尾'},
        {QStringLiteral("a\x1b[2Jb"), QStringLiteral("a") + r + QStringLiteral("[2Jb")},
        {QStringLiteral("over\rwrite"), QStringLiteral("over") + r + QStringLiteral("write")},
        {QStringLiteral("c1\u009b31m\u0085"), QStringLiteral("c1") + r + QStringLiteral("31m") + r},
        {QStringLiteral("del\x7f"), QStringLiteral("del") + r},
        {QStringLiteral("line\nnext\tcell ©®ç\u3000"), QStringLiteral("line\nnext\tcell ©®ç\u3000")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TerminalSafeText(in), out) << in.toStdString();
}

#include "config/frm_info.h"
#include "main/logpane.h"

#include <QPushButton>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace mossgrove;

// The rule tests write blocks to the code panes and advice to the work log: the
// information window shows all of it, in order and in its colours.
TEST(InformationWindow, ShowsEveryPaneInColour)
{
    TFrm_info window;
    LogSink* before = InstalledLogSink();
    InstallLogSink(&window);
    LogLine(Pane::Analysis, QStringLiteral(">>列表网址："), LogColour::Blue);
    LogLine(Pane::Analysis, QStringLiteral("http://a/"));
    LogLine(Pane::Info, QStringLiteral(">>错误：访问列表网址失败！"), LogColour::Red);
    LogBlockEnd(Pane::Code);
    InstallLogSink(before);

    const QTextDocument* doc = window.pane()->document();
    const auto colour = [doc](int line) {
        return doc->findBlockByNumber(line).begin().fragment().charFormat().foreground().color();
    };
    EXPECT_EQ(doc->toPlainText(), QStringLiteral(">>列表网址：\nhttp://a/\n>>错误：访问列表网址失败！\n") +
                                      QString(88, u'=') + u'\n');
    EXPECT_EQ(colour(0), QColor(0, 0, 255));
    EXPECT_EQ(colour(1), QColor(0, 0, 0));
    EXPECT_EQ(colour(2), QColor(255, 0, 0));
    EXPECT_EQ(colour(3), QColor(0, 128, 0));

    window.clear();
    EXPECT_TRUE(doc->isEmpty());
}

TEST(InformationWindow, ItsOwnButtonClosesIt)
{
    TFrm_info window;
    window.show();
    auto* close = window.findChild<QPushButton*>(QStringLiteral("Btn_close"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(window.isVisible());
}

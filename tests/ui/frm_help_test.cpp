/*
 * Checks that ShowHelp keeps one help window: the first call creates it at the top right corner of
 * the primary screen's free area, and a later call from under an application-modal dialog
 * reparents the same window to that dialog and swaps in the new title and text. The window also
 * keeps any position the user gave it.
 */
#include "config/frm_help.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

TEST(HelpWindow, OneWindowOnTopAtTheCornerTakesEachNewText)
{
    ShowHelp(QStringLiteral("帮助：中间配置-关键词"), QStringLiteral("关键词：\r\n\u3000\u3000若有关键词"));
    TFrm_help* help = HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Help"));
    EXPECT_EQ(help->size(), QSize(400, 300));
    EXPECT_TRUE(help->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(help->frameGeometry().right(), area.right());
    EXPECT_EQ(help->frameGeometry().top(), area.top());
    auto* text = help->findChild<QPlainTextEdit*>(QStringLiteral("M_help"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // The stored text's "\r\n" is shown as a plain "\n" in the read-only pane.
    EXPECT_EQ(text->toPlainText(), QStringLiteral("关键词：\n\u3000\u3000若有关键词"));

    // A modal editor asking for help gets the same window, with its text, and can use it.
    QDialog editor;
    editor.setWindowModality(Qt::ApplicationModal);
    editor.show();
    // Moving the window 50 pixels left before the second call shows that reusing it keeps the
    // user's position rather than snapping back to the corner.
    help->move(help->pos() - QPoint(50, 0));
    const QPoint moved = help->pos();
    ShowHelp(QStringLiteral("帮助：水印设置"), QStringLiteral("建议使用GIF和PNG格式的图片作为水印标志；"));
    EXPECT_EQ(HelpWindow(), help);
    // Reparenting to the modal dialog keeps the help window usable while that dialog blocks every
    // other window.
    EXPECT_EQ(help->parentWidget(), &editor);
    EXPECT_EQ(help->pos(), moved);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->findChild<QLabel*>(QStringLiteral("L_title"))->text(), QStringLiteral("帮助：水印设置"));
    EXPECT_EQ(help->text(), QStringLiteral("建议使用GIF和PNG格式的图片作为水印标志；"));
    // Its own button closes it, without the title bar's box.
    auto* close = help->findChild<QPushButton*>(QStringLiteral("Btn_close"));
    ASSERT_NE(close, nullptr);
    close->click();
    // The close button leaves the window to deferred deletion, so posted deletes are flushed
    // before HelpWindow is expected to report no window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(HelpWindow(), nullptr);
}

} // namespace

/*
 * Tests three pieces of the log output. The pane caps its line count and drops blank lines left at
 * the top after trimming. The sink routes coloured lines into the pane registered for each target.
 * The result export turns result text into coloured HTML and writes it to a file. The two helpers
 * read back the first block's text, and the colour of a block's first text fragment, straight from
 * the pane's document.
 */
#include "main/logpane.h"
#include "main/panelogsink.h"
#include "main/resultexport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

QColor colourOfLine(const LogPane& pane, int line)
{
    // Block numbers here count from 0, while the test cases number lines from 1.
    const QTextBlock block = pane.document()->findBlockByNumber(line);
    // Only the colour of the block's first fragment is read, so each line is expected to carry a
    // single colour.
    return block.begin().fragment().charFormat().foreground().color();
}

QString firstLine(const LogPane& pane)
{
    return pane.document()->firstBlock().text();
}

} // namespace

TEST(LogPane, KeepsAboutFiveThousandLinesAndDropsLeadingBlanks)
{
    struct Case
    {
        const char* name;
        // The pane's line count after filling and before the one extra append.
        int lines;          // lines in the pane before the append
        QList<int> blanks;  // which of them (1-based) are blank
        QString firstAfter; // the top line after the append
        int countAfter;
    };
    const Case cases[] = {
        {"exactly the limit", LogPane::kMaxLines, {}, QStringLiteral("line 1"), LogPane::kMaxLines + 1},
        {"one over", LogPane::kMaxLines + 1, {}, QStringLiteral("line 2"), LogPane::kMaxLines + 1},
        {"blank lines then lead",
         LogPane::kMaxLines + 1,
         {2, 3},
         QStringLiteral("line 4"),
         LogPane::kMaxLines - 1},
    };
    for (const Case& c : cases) {
        LogPane pane(QStringLiteral("Info"), true, false);
        for (int i = 1; i <= c.lines; ++i)
            pane.appendLine(c.blanks.contains(i) ? QStringLiteral("  ") : QStringLiteral("line %1").arg(i),
                            Qt::black);
        // Confirms that filling alone trimmed nothing, so any trimming seen below comes from the
        // single extra append.
        ASSERT_EQ(pane.lineCount(), c.lines) << c.name;
        pane.appendLine(QStringLiteral("new"), Qt::black);
        EXPECT_EQ(firstLine(pane), c.firstAfter) << c.name;
        EXPECT_EQ(pane.lineCount(), c.countAfter) << c.name;
        EXPECT_EQ(pane.document()->lastBlock().text(), QStringLiteral("new")) << c.name;
    }
}

TEST(LogPane, LineBreaksAndColoursStayWithTheirLine)
{
    LogPane pane(QStringLiteral("Info"), true, false);
    PaneLogSink sink;
    sink.setPane(Pane::Info, &pane);
    // The sink writes only to panes given by setPane; the Result line below has none and must
    // leave this pane untouched.
    sink.line(Pane::Info, QStringLiteral("错误：红色"), LogColour::Red);
    sink.line(Pane::Info, QStringLiteral("状态：黑色"), LogColour::Black);
    // The leading "\r\n" gives an empty third line before the green text, which is why four lines
    // are expected.
    sink.line(Pane::Info, QStringLiteral("\r\n提示：绿色"), LogColour::Green);
    sink.line(Pane::Result, QStringLiteral("no pane: dropped"), LogColour::Red);

    ASSERT_EQ(pane.lineCount(), 4);
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("错误：红色\n状态：黑色\n\n提示：绿色"));
    EXPECT_EQ(colourOfLine(pane, 0), QColor(255, 0, 0));
    EXPECT_EQ(colourOfLine(pane, 1), QColor(0, 0, 0));
    EXPECT_EQ(colourOfLine(pane, 3), QColor(0, 128, 0));
    // Text typed into a pane after a coloured line is black as well.
    EXPECT_EQ(pane.currentCharFormat().foreground().color(), QColor(0, 0, 0));
}

TEST(ResultExport, ColoursHeadersAndWritesOneLine)
{
    const QString pane =
        QStringLiteral("--------------------------\n>>采集文章标题：\n12:00:00 标题\n"
                       ">>检查返回代码：ok<b>x</b>\n>>发布返回代码：\n>>回复返回代码：\n>>其他：");
    // The dashed separator becomes gray, and each known ">>…：" header becomes green with ">"
    // escaped, "<br><br>" before and "<br>" after. The text following a header on the same line,
    // such as "ok<b>x</b>", is passed through unescaped. ">>其他：" is not a recognised header, so it
    // stays raw.
    const QString html = ResultCodeHtml(pane);
    EXPECT_EQ(html, QStringLiteral(
                        "<br><br><font color=\"gray\" >--------------------------</font>\n"
                        "<br><br><font color=\"green\" >&gt;&gt;采集文章标题：</font><br>\n12:00:00 标题\n"
                        "<br><br><font color=\"green\" >&gt;&gt;检查返回代码：</font><br>ok<b>x</b>\n"
                        "<br><br><font color=\"green\" >&gt;&gt;发布返回代码：</font><br>\n"
                        "<br><br><font color=\"green\" >&gt;&gt;回复返回代码：</font><br>\n>>其他："));

    QTemporaryDir dir;
    // Exporting empty text still writes a file, containing only the line ending "\r\n".
    const QString path = ExportResultCode(QString(), dir.path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\r\n"));
    // A later export replaces the earlier one.
    ExportResultCode(QStringLiteral("答复"), dir.path());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("答复\r\n"));
}

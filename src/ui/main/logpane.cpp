/*
 * Implements a pane of coloured lines with a cap on its size. appendLine first cuts the oldest
 * lines through trimTop. It then writes the new line with its own colour in the same edit block,
 * drops the undo history and scrolls to the end. lineCount reports zero for an empty document, and
 * both trimTop and appendLine rely on that.
 */
#include "main/logpane.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace mossgrove {

namespace {

QString normaliseBreaks(QString text)
{
    // "\r\n" must be replaced before a lone "\r"; the other order would turn each CRLF into two
    // line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QTextCharFormat colourFormat(const QColor& colour)
{
    QTextCharFormat format;
    format.setForeground(colour);
    return format;
}

} // namespace

LogPane::LogPane(const QString& objectName, bool wordWrap, bool editable, QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(objectName);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setReadOnly(!editable);
    // Long runs append thousands of lines; an undo history of them only costs memory.
    setUndoRedoEnabled(editable);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

int LogPane::lineCount() const
{
    // An empty QTextDocument still has one block, so blockCount alone would report 1.
    return document()->isEmpty() ? 0 : document()->blockCount();
}

void LogPane::trimTop()
{
    const int excess = lineCount() - kMaxLines;
    if (excess <= 0)
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    // Selecting from the start across excess block boundaries removes exactly that many lines. For
    // example, 5002 lines gives an excess of 2, leaving 5000 before the new line is added.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    cursor.removeSelectedText();
    // Blank lines left at the top by the cut are removed one at a time.
    while (lineCount() > 0 && document()->firstBlock().text().trimmed().isEmpty()) {
        QTextCursor first(document());
        first.movePosition(QTextCursor::Start);
        if (!first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor)) {
            // The last line left is blank as well: the pane becomes empty.
            first.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            first.removeSelectedText();
            // Clears the format the removed block left on the now-empty document.
            first.setBlockCharFormat(QTextCharFormat());
            break;
        }
        first.removeSelectedText();
    }
}

void LogPane::appendLine(const QString& text, const QColor& colour)
{
    const QTextCharFormat format = colourFormat(colour);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    trimTop();
    const bool empty = document()->isEmpty();
    cursor.movePosition(QTextCursor::End);
    // Every line carries its own colour, so nothing of this one reaches the next.
    if (empty)
        cursor.setBlockCharFormat(format);
    else
        cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(normaliseBreaks(text), format);
    cursor.endEditBlock();
    // The source pane has undo on for typing, but appended lines must not become undo steps.
    document()->clearUndoRedoStacks();

    QTextCursor caret = textCursor();
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
    // Resets the typing format, so anything typed into the editable pane is black rather than the
    // last line's colour.
    setCurrentCharFormat(colourFormat(Qt::black));
    ensureCursorVisible();
}

void LogPane::clearPane()
{
    clear();
    document()->clearUndoRedoStacks();
}

} // namespace mossgrove

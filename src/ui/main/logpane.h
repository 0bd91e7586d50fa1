#pragma once

#include <QPlainTextEdit>

namespace mossgrove {

// One pane of the information area: coloured lines appended at the end. A pane keeps
// about kMaxLines lines: before a line is appended to a longer pane, the oldest lines
// go, and with them any blank lines that would then lead the pane.
class LogPane : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5000;

    LogPane(const QString& objectName, bool wordWrap, bool editable, QWidget* parent = nullptr);

    // Appends text as a new line in that colour; line breaks inside it start further
    // lines. Never processes events: it is called from inside running stages.
    void appendLine(const QString& text, const QColor& colour);
    int lineCount() const;
    void clearPane();

private:
    void trimTop();
};

} // namespace mossgrove

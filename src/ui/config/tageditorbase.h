#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace mossgrove {

struct TPosMsg;

// What the two tag editors share: a header, a row of tag buttons, the text being edited
// and OK/Cancel. Tags go in at the caret, replacing the selection; OK checks the markup
// first and keeps the window open on a misuse, with the misused text selected.
class TagEditorBase : public QDialog
{
    Q_OBJECT
public:
    // The text as the callers store it: lines joined by CR LF.
    QString text() const;

    void accept() override;

protected:
    TagEditorBase(const QString& initialText, QWidget* parent);

    // An empty text when the markup is fine, else the message to show; problem tells
    // what to select.
    virtual QString checkMarkup(const QString& text, TPosMsg& problem) const = 0;

    QToolButton* addButton(const char* objectName, const QString& caption, const QString& hint);
    // Inserts at the caret, replacing the selection; an empty tag inserts nothing.
    void insertTag(const QString& tag);
    // Replaces the whole text; an empty tag changes nothing.
    void replaceAll(const QString& tag);
    // Asks for a label's argument in the input window and inserts the label built from it
    // (BuildLabel); a cancelled window inserts nothing.
    void insertLabel(int inputMode, const QString& prompt, const QString& kind);
    bool holdsNoCase(const QString& tag) const;
    // Selects the reported part of the CR LF text in the editor, where lines end in one
    // character.
    void selectReported(const QString& text, const TPosMsg& problem);

    QLabel* m_header;
    QHBoxLayout* m_buttons;
    QPlainTextEdit* m_text;
    QVBoxLayout* m_layout;
};

// Hints are written with \r as the line break.
QString HintText(const char* text);
// The hint of the random-value buttons.
QString RandomLabelHint();

} // namespace mossgrove

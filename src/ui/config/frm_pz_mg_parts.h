#pragma once

#include "config/rowwidgets.h"

#include <QFrame>
#include <QImage>
#include <QLineEdit>

namespace mossgrove {

// The synonym separator may hold only printable ASCII; what could never pass is refused
// while typing (keys, input methods, pasting), the rest is checked when the edit is left.
class SeparatorEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit SeparatorEdit(QWidget* parent = nullptr);

signals:
    // Focus moved to another control of the window (not to a popup or another window).
    void left();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// True for a separator made only of the characters 0x21 to 0x7E, or an empty one.
bool SeparatorAcceptable(const QString& trimmed);

// Each line trimmed, blank lines dropped, lines joined with CR LF.
QString TidyWordList(const QString& text);
// Lines of a list as a person counts them: none when empty, a final line break adds none.
int ListLineCount(const QString& text);

// The watermark logo over a chessboard, drawn with the rule's opacity and scaled down to
// fit the view.
class WatermarkPreview : public QFrame
{
    Q_OBJECT
public:
    explicit WatermarkPreview(QWidget* parent = nullptr);

    // An empty path, or a file that does not load, clears the view.
    void setImageFile(const QString& path);
    void setAlpha(int alpha); // 0 invisible to 255 opaque
    bool hasImage() const { return !m_image.isNull(); }
    int alpha() const { return m_alpha; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    int m_alpha = 255;
};

// The row delegate of the intermediate rule editor: list memos hold CR LF line breaks in
// the table, and the size ratios are numbers with one decimal. Like the other controls
// they write only what was really changed.
class KeyRuleFieldDelegate : public RowFieldDelegate
{
    Q_OBJECT
public:
    using RowFieldDelegate::RowFieldDelegate;

    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// Memo text in the table's form (CR LF) and back.
QString MemoToStored(const QString& shown);
QString StoredToMemo(const QString& stored);

} // namespace mossgrove

namespace mossgrove {

// The help texts of the intermediate rule editor's tabs.
enum class MgHelpTopic
{
    Keywords,
    Sensitive,
    WordList,
    EntriesUsed,
    Shuffle,
    Watermark
};
// Shows the topic in the help window.
void ShowMgHelp(MgHelpTopic topic);

} // namespace mossgrove

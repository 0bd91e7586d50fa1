/*
 * The shared frame of the tag editors. The constructor lays out the header, the tag-button row,
 * the text and OK/Cancel, and turns the stored CR LF text into the editor's one-character line
 * breaks; text() turns them back. Subclasses add buttons with addButton and wire them to
 * insertTag, replaceAll or insertLabel, each of which edits at the caret or over the whole text
 * and then hands focus back to the editor. On OK, accept has the subclass's checkMarkup judge the
 * CR LF text. An empty message closes the dialog; any other message is shown and selectReported
 * selects the reported part.
 */
#include "config/tageditorbase.h"

#include "config/inputwindow.h"
#include "config/prompts.h"
#include "rules/labels.h"
#include "rules/textsearch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

QString HintText(const char* text)
{
    // Each CR becomes LF, so "a\r\rb" shows as "a", a blank line, then "b".
    return QString::fromUtf8(text).replace(u'\r', u'\n');
}

QString RandomLabelHint()
{
    return HintText(
        "随机值标记，用于从指定范围获得随机值。\r\r数字范围取值格式示例：<%r=1-99%>"
        "\r\r字符范围取值格式示例：<%r=a-z%>、<%r="
        "A-Z%>\r\r关键词取值格式示例：<%r=abc,9527,中国%>\r\r混合取值格式示例：<%r=1-99,a-z,A-Z,中国%>");
}

TagEditorBase::TagEditorBase(const QString& initialText, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("编辑窗"));
    m_layout = new QVBoxLayout(this);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("Lbl_header"));
    m_header->setWordWrap(true);
    m_layout->addWidget(m_header);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(2);
    m_layout->addLayout(m_buttons);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("Memo_text"));
    // With CR LF turned into LF, each line break is one character in the editor, which is the
    // mapping selectReported undoes.
    m_text->setPlainText(QString(initialText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Stretch 1 gives the text all the spare height.
    m_layout->addWidget(m_text, 1);

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Btn_ok"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("Btn_cancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    m_layout->addLayout(row);
    // This reaches the overridden accept, so OK always passes through checkMarkup first.
    connect(ok, &QPushButton::clicked, this, &TagEditorBase::accept);
    connect(cancel, &QPushButton::clicked, this, &TagEditorBase::reject);
    resize(640, 360);
}

QString TagEditorBase::text() const
{
    // "a\nb" becomes "a\r\nb"; both checkMarkup and the callers get this form.
    return m_text->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

void TagEditorBase::accept()
{
    const QString current = text();
    TPosMsg problem;
    const QString message = checkMarkup(current, problem);
    if (message.isEmpty()) {
        QDialog::accept();
        return;
    }
    // The dialog stays open after the message, with the misused part selected for correction.
    Inform(this, message);
    selectReported(current, problem);
}

QToolButton* TagEditorBase::addButton(const char* objectName, const QString& caption, const QString& hint)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setText(caption);
    button->setToolTip(hint);
    m_buttons->addWidget(button);
    return button;
}

void TagEditorBase::insertTag(const QString& tag)
{
    if (tag.isEmpty())
        return;
    // Inserting through the cursor replaces any selection.
    m_text->textCursor().insertText(tag);
    m_text->setFocus();
}

void TagEditorBase::replaceAll(const QString& tag)
{
    if (tag.isEmpty())
        return;
    m_text->setPlainText(tag);
    // The caret goes after the new text.
    m_text->moveCursor(QTextCursor::End);
    m_text->setFocus();
}

void TagEditorBase::insertLabel(int inputMode, const QString& prompt, const QString& kind)
{
    insertTag(BuildLabel(TInputDlg::Ask(this, inputMode, prompt), kind));
}

bool TagEditorBase::holdsNoCase(const QString& tag) const
{
    // The search runs on the editor's LF text and ignores case.
    return ContainsNoCase(m_text->toPlainText(), tag);
}

void TagEditorBase::selectReported(const QString& text, const TPosMsg& problem)
{
    // A position of 0 or below names no place, so only the message is shown.
    if (problem.pos <= 0)
        return;
    // The editor holds each line break as one character where the text has CR LF.
    const auto editorIndex = [&text](qsizetype index) {
        // Clamping keeps a report that runs past the end within the text.
        index = std::clamp<qsizetype>(index, 0, text.size());
        // Each CR before the index is dropped: in "ab\r\ncd", index 4 ('c') has one CR before it
        // and becomes 3, which is 'c' in "ab\ncd".
        return static_cast<int>(index - QStringView(text).left(index).count(u'\r'));
    };
    // problem.pos counts from 1.
    const qsizetype start = problem.pos - 1;
    QTextCursor cursor = m_text->textCursor();
    cursor.setPosition(editorIndex(start));
    // KeepAnchor stretches the selection from the start over problem.len characters.
    cursor.setPosition(editorIndex(start + problem.len), QTextCursor::KeepAnchor);
    m_text->setTextCursor(cursor);
    m_text->setFocus();
}

} // namespace mossgrove

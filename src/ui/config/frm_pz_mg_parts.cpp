/*
 * Gives the intermediate rule editor its separator edit, word-list text helpers, watermark preview
 * and row delegate. The separator edit refuses non-ASCII input while typing and emits left when
 * focus moves within the window, after which SeparatorAcceptable can judge the trimmed text.
 * MemoToStored and StoredToMemo convert between the table's CR LF and the editor's LF, and both
 * ListLineCount and the delegate go through them. The preview repaints whenever setImageFile or
 * setAlpha changes its image or opacity.
 */
#include "config/frm_pz_mg_parts.h"

#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QValidator>
#include <cmath>

namespace mossgrove {

namespace {

// Refuses any text holding a character beyond ASCII, however it arrives.
class AsciiValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Any character above 0x7E makes the whole text Invalid, so a key, an input method commit or a
    // paste holding one is refused entirely; spaces and control characters still pass here.
    State validate(QString& input, int&) const override
    {
        for (const QChar ch : input) {
            if (ch.unicode() > 0x7E)
                return Invalid;
        }
        return Acceptable;
    }
};

} // namespace

SeparatorEdit::SeparatorEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(5);
    setValidator(new AsciiValidator(this));
}

void SeparatorEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A message box or another window taking the focus is not leaving the edit.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit left();
}

// An empty string passes because the loop never runs; for example "==" passes, while "a b" fails
// on its space at 0x20.
bool SeparatorAcceptable(const QString& trimmed)
{
    for (const QChar ch : trimmed) {
        if (ch.unicode() < 0x21 || ch.unicode() > 0x7E)
            return false;
    }
    return true;
}

QString TidyWordList(const QString& text)
{
    QStringList kept;
    // CR LF is folded to LF before splitting, so a stored list and a typed one split alike; for
    // example " a ", an empty line and " b" give "a" and "b" joined by CR LF.
    const QStringList lines =
        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept.join(QStringLiteral("\r\n"));
}

int ListLineCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // For example "a", CR LF, "b", CR LF splits into a, b and an empty string; dropping that final
    // empty piece gives 2, the same as without the final line break.
    QStringList lines = StoredToMemo(text).split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return int(lines.size());
}

QString MemoToStored(const QString& shown)
{
    return QString(shown).replace(u'\n', QStringLiteral("\r\n"));
}

QString StoredToMemo(const QString& stored)
{
    // CR LF is replaced first so that each pair becomes one LF; replacing a lone CR first would
    // turn every pair into two line breaks.
    return QString(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

WatermarkPreview::WatermarkPreview(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(120, 90);
}

void WatermarkPreview::setImageFile(const QString& path)
{
    m_image = path.isEmpty() ? QImage() : QImage(path); // a file that does not load shows nothing
    update();
}

void WatermarkPreview::setAlpha(int alpha)
{
    m_alpha = qBound(0, alpha, 255);
    update();
}

void WatermarkPreview::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setClipRect(area);
    constexpr int cell = 8;
    for (int y = area.top(); y <= area.bottom(); y += cell) {
        for (int x = area.left(); x <= area.right(); x += cell) {
            // Cells alternate by the parity of their column plus row index, counted from the
            // contents corner, giving white and light grey squares 8 pixels wide.
            const bool dark = ((x - area.left()) / cell + (y - area.top()) / cell) % 2 != 0;
            painter.fillRect(x, y, cell, cell, dark ? QColor(204, 204, 204) : Qt::white);
        }
    }
    if (m_image.isNull())
        return;
    QSize size = m_image.size();
    // Images are only scaled down, never up; for example 300 by 100 in a 200 by 150 area becomes
    // 200 by 66 and is placed 42 pixels below the top.
    if (size.width() > area.width() || size.height() > area.height())
        size.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.left() + (area.width() - size.width()) / 2,
                       area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_alpha / 255.0);
    painter.drawImage(target, m_image);
}

void KeyRuleFieldDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant stored = index.data(Qt::EditRole);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->setPlainText(StoredToMemo(stored.toString()));
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
        spin->setValue(stored.isNull() ? spin->minimum() : stored.toDouble());
    } else {
        RowFieldDelegate::setEditorData(editor, index);
    }
}

void KeyRuleFieldDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                        const QModelIndex& index) const
{
    const QVariant stored = index.data(Qt::EditRole);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        // Compares with the memo form of the stored text, so the line-break form alone never
        // counts as a change.
        if (memo->toPlainText() != StoredToMemo(stored.toString()))
            model->setData(index, MemoToStored(memo->toPlainText()));
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
        // What the box showed for the stored value: rounded to its decimals and range.
        const double shown =
            stored.isNull()
                ? spin->minimum()
                : qBound(spin->minimum(), std::round(stored.toDouble() * 10) / 10, spin->maximum());
        // For example a stored 1.234 shows as 1.2; leaving the box at 1.2 writes nothing and keeps
        // 1.234, and a null value left at the minimum stays null.
        if (qAbs(spin->value() - shown) > 1e-6)
            model->setData(index, spin->value());
    } else {
        RowFieldDelegate::setModelData(editor, model, index);
    }
}

} // namespace mossgrove

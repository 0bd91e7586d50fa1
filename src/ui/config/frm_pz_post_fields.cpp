/*
 * Supplies the editor pieces that the publishing rule form binds to table columns: a row of radio
 * buttons whose checked button id is the stored number, helpers that turn memo text between the
 * editor's LF line breaks and the stored CR LF, and a delegate that routes radio rows and memos
 * through these and hands every other editor to RowFieldDelegate. The delegate loads the EditRole
 * value into the editor and writes back only when the editor shows something else.
 */
#include "config/frm_pz_post_fields.h"

#include "storage/database.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace mossgrove {

RadioValueGroup::RadioValueGroup(QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_group->setExclusive(true);
    // idClicked carries the clicked button's id, which addValue sets to the stored number. It
    // fires only on clicks, not on setChecked, so setValue emits the signal itself.
    connect(m_group, &QButtonGroup::idClicked, this, &RadioValueGroup::valueChanged);
}

QRadioButton* RadioValueGroup::addValue(const QString& objectName, const QString& text, int value)
{
    auto* radio = new QRadioButton(text, this);
    radio->setObjectName(objectName);
    m_group->addButton(radio, value);
    m_layout->addWidget(radio);
    return radio;
}

int RadioValueGroup::value() const
{
    return m_group->checkedId();
}

void RadioValueGroup::setValue(int value)
{
    // An unchanged value returns early and emits nothing.
    if (value == m_group->checkedId())
        return;
    // Checking a button that exists unchecks the others through exclusivity.
    if (QAbstractButton* radio = m_group->button(value)) {
        radio->setChecked(true);
    } else {
        // An exclusive group cannot uncheck its last button.
        m_group->setExclusive(false);
        for (QAbstractButton* b : m_group->buttons())
            b->setChecked(false);
        m_group->setExclusive(true);
    }
    // Also emitted after clearing, with -1. For example, setValue(7) with no button 7 unchecks all
    // and emits -1.
    emit valueChanged(m_group->checkedId());
}

QRadioButton* RadioValueGroup::button(int value) const
{
    return qobject_cast<QRadioButton*>(m_group->button(value));
}

QString MemoText(const QPlainTextEdit* memo)
{
    QString text = memo->toPlainText();
    // For example, the editor's "a\nb" is handed back as "a\r\nb".
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

void SetMemoText(QPlainTextEdit* memo, const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo->setPlainText(shown);
}

namespace {

QString withNewlines(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

void PostFieldDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant stored = index.data(Qt::EditRole);
    // A null or unreadable stored value reaches the radios through ReadInt with 0 as its fallback.
    if (auto* radios = qobject_cast<RadioValueGroup*>(editor))
        radios->setValue(ReadInt(stored, 0));
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        SetMemoText(memo, stored.isNull() ? QString() : stored.toString());
    else
        RowFieldDelegate::setEditorData(editor, index);
}

void PostFieldDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const
{
    const QVariant stored = index.data(Qt::EditRole);
    if (const auto* radios = qobject_cast<RadioValueGroup*>(editor)) {
        // With no button checked (-1), nothing is written, so a stored number that has no button
        // survives an edit.
        if (radios->value() >= 0 && radios->value() != ReadInt(stored, 0))
            model->setData(index, radios->value());
    } else if (const auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        // The stored text is compared in its LF form. Stored "a\r\nb" against shown "a\nb" counts
        // as equal and writes nothing.
        if (memo->toPlainText() != withNewlines(stored.isNull() ? QString() : stored.toString()))
            model->setData(index, MemoText(memo));
    } else {
        RowFieldDelegate::setModelData(editor, model, index);
    }
}

namespace postform {

// Explanations are indented by two ideographic spaces.
QString helpText(std::initializer_list<const char*> lines)
{
    QStringList joined;
    for (const char* line : lines)
        joined << QString::fromUtf8(line);
    return joined.join(QStringLiteral("\r\n"));
}

} // namespace postform

bool HoldsAnyOf(const QString& text, const QString& characters)
{
    // An empty character list always gives false.
    for (const QChar c : characters) {
        if (text.contains(c))
            return true;
    }
    return false;
}

} // namespace mossgrove

/*
 * Builders for the editors' controls, plus a reader for their values. Each builder creates the
 * widget under its parent, sets its object name and shared look, and returns it for the caller to
 * lay out. StoredForm works the other way, reading a control back by testing its actual type in
 * turn.
 */
#include "config/widgets.h"

#include "config/frm_pz_post_fields.h"
#include "config/radiochoice.h"
#include "config/rowwidgets.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace mossgrove {

QSpinBox* SpinBox(QWidget* parent, const QString& name, int least, int most, int nullValue, int minimumWidth)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(least, most);
    // Kept as the dynamic property "nullValue", read back with property("nullValue"); the spin box
    // itself does nothing with it.
    spin->setProperty("nullValue", nullValue);
    spin->setMinimumWidth(minimumWidth);
    return spin;
}

QCheckBox* CheckBox(QWidget* parent, const QString& name, const QString& text)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QPushButton* PushButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLineEdit* LineEdit(QWidget* parent, const QString& name, int maxLength)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // A maxLength of 0 or less leaves Qt's default limit in place.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

QPlainTextEdit* Memo(QWidget* parent, const QString& name, int lines, const QString& tip)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setTabChangesFocus(true);
    if (!tip.isEmpty())
        edit->setToolTip(tip);
    // The height fits the given number of lines plus 12 pixels: with a line spacing of 16 and 3
    // lines, that is 60.
    edit->setMinimumHeight(edit->fontMetrics().lineSpacing() * lines + 12);
    return edit;
}

QLabel* Note(QWidget* parent, const QString& text, bool wrap)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: gray"));
    label->setWordWrap(wrap);
    return label;
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, bool stretch)
{
    auto* layout = new QHBoxLayout;
    for (QWidget* w : widgets)
        layout->addWidget(w);
    // The stretch after the widgets keeps them packed at the left.
    if (stretch)
        layout->addStretch(1);
    return layout;
}

QHBoxLayout* CaptionRow(QWidget* parent, const QString& caption, std::initializer_list<QWidget*> tools)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(caption, parent));
    // The stretch between caption and tools pushes the tools to the right edge.
    row->addStretch(1);
    for (QWidget* tool : tools)
        row->addWidget(tool);
    return row;
}

QPushButton* HelpButton(QWidget* parent, const QString& name, const QString& tip, std::function<void()> show)
{
    auto* button = new QPushButton(QStringLiteral("?"), parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFixedSize(26, 22);
    // Without auto-default, pressing Enter in a dialog does not fall to this button.
    button->setAutoDefault(false);
    // The button is the context, so the connection ends when the button is destroyed.
    QObject::connect(button, &QPushButton::clicked, button, std::move(show));
    return button;
}

QVariant StoredForm(const QWidget* control)
{
    // Yes/no controls store 1 or 0, not a bool.
    if (const auto* box = qobject_cast<const QCheckBox*>(control))
        return box->isChecked() ? 1 : 0;
    if (const auto* radio = qobject_cast<const QRadioButton*>(control))
        return radio->isChecked() ? 1 : 0;
    // ValueCombo is tried before QComboBox, so a control matching both gives value(), not
    // currentText().
    if (const auto* combo = qobject_cast<const ValueCombo*>(control))
        return combo->value();
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (const auto* spin = qobject_cast<const QSpinBox*>(control))
        return spin->value();
    if (const auto* real = qobject_cast<const QDoubleSpinBox*>(control))
        return real->value();
    if (const auto* line = qobject_cast<const QLineEdit*>(control))
        return line->text();
    // Same CR LF form as the tag editors' text().
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control))
        return memo->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    // A negative value means no button is chosen and gives an invalid QVariant.
    if (const auto* radios = qobject_cast<const RadioValueGroup*>(control))
        return radios->value() >= 0 ? QVariant(radios->value()) : QVariant();
    if (const auto* choice = qobject_cast<const RadioChoice*>(control))
        return choice->value();
    // A control of any other type binds no column.
    return {};
}

} // namespace mossgrove

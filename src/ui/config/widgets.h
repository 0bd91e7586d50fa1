#pragma once

// The building blocks of the editors' pages, one set for every editor so that a field
// looks, binds and reports its value alike wherever it stands.

#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace mossgrove {

// A number field; nullValue is what it shows for a NULL column (the value the program
// uses for it).
QSpinBox* SpinBox(QWidget* parent, const QString& name, int least, int most, int nullValue = 0,
                  int minimumWidth = 80);
QCheckBox* CheckBox(QWidget* parent, const QString& name, const QString& text);
QPushButton* PushButton(QWidget* parent, const QString& name, const QString& text);
QLineEdit* LineEdit(QWidget* parent, const QString& name, int maxLength = 0);
// A multi-line field without wrapping; Tab moves on to the next field.
QPlainTextEdit* Memo(QWidget* parent, const QString& name, int lines = 3, const QString& tip = {});
// A grey explanation.
QLabel* Note(QWidget* parent, const QString& text, bool wrap = false);
// Widgets side by side, the spare width after them when stretch is set.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, bool stretch = false);
// A caption, the spare width, then the tools (tag menus, test buttons) at the right.
QHBoxLayout* CaptionRow(QWidget* parent, const QString& caption, std::initializer_list<QWidget*> tools);
// The small "?" button beside a field; show opens its help.
QPushButton* HelpButton(QWidget* parent, const QString& name, const QString& tip, std::function<void()> show);

// The value a bound control shows, in the form its column stores: numbers, 1/0 for
// yes/no, texts with CR LF line breaks. Invalid for a control that binds no column.
QVariant StoredForm(const QWidget* control);

} // namespace mossgrove

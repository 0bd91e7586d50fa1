#pragma once

#include "config/rowwidgets.h"

#include <QWidget>
#include <initializer_list>

class QButtonGroup;
class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace mossgrove {

// A row of radio buttons standing for stored numbers, bound to a column like a value
// combo. A stored number without a button checks none.
class RadioValueGroup : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged USER true)
public:
    explicit RadioValueGroup(QWidget* parent = nullptr);

    QRadioButton* addValue(const QString& objectName, const QString& text, int value);
    int value() const; // -1 when none is checked
    void setValue(int value);
    QRadioButton* button(int value) const;

signals:
    void valueChanged(int value);

private:
    QButtonGroup* m_group;
    QBoxLayout* m_layout;
};

// Memos show line breaks as the editor has them and hand back CR LF, as the rules store
// them.
QString MemoText(const QPlainTextEdit* memo);
void SetMemoText(QPlainTextEdit* memo, const QString& text);

// RowFieldDelegate for the publishing rule editor: also radio rows and memos. Like the
// base, a control writes only when it shows something else than the stored value; a memo
// whose text differs only in the kind of line break writes nothing.
class PostFieldDelegate : public RowFieldDelegate
{
    Q_OBJECT
public:
    using RowFieldDelegate::RowFieldDelegate;

    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The help texts of the editor's tabs (the controls come from widgets.h).
namespace postform {
// Help texts: lines joined by CR LF.
QString helpText(std::initializer_list<const char*> lines);
} // namespace postform

// Whether the text holds any of the characters.
bool HoldsAnyOf(const QString& text, const QString& characters);

} // namespace mossgrove

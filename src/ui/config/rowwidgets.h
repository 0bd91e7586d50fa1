#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>

namespace mossgrove {

// A drop-down list whose items stand for stored numbers (or yes/no as 1/0), so it can be
// bound to a column like any other control.
class ValueCombo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue USER true)
public:
    explicit ValueCombo(QWidget* parent = nullptr, bool yesNo = false) : QComboBox(parent), m_yesNo(yesNo) {}

    void addValue(const QString& text, int value) { addItem(text, value); }
    int value() const { return currentData().toInt(); }
    void setValue(int value) { setCurrentIndex(qMax(0, findData(value))); }
    bool yesNo() const { return m_yesNo; }

private:
    bool m_yesNo;
};

// Binds the detail controls of an editor (line edits, spin boxes, check boxes, value
// combos) to the columns of the selected row. A control writes its value back only when
// it differs from what the stored value showed, so a NULL column stays NULL (and keeps
// its meaning, such as 30 seconds for plandelay) until someone really changes it.
// A spin box's "nullValue" property is what it shows for NULL (0 when not set).
class RowFieldDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    static QVariant shown(const QWidget* editor, const QVariant& stored);
    static QVariant current(const QWidget* editor);
};

} // namespace mossgrove

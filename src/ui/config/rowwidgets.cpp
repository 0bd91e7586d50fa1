/*
 * Moves a row's column values into the detail controls and back, choosing the conversion by the
 * control's type. shown turns a stored value into what the control would display, and current
 * reads what it displays now. setModelData writes only when the two differ, so a control nobody
 * touched never overwrites its column.
 */
#include "config/rowwidgets.h"

#include "storage/database.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

namespace mossgrove {

QVariant RowFieldDelegate::shown(const QWidget* editor, const QVariant& stored)
{
    if (qobject_cast<const QCheckBox*>(editor))
        return ReadBool(stored);
    if (const auto* combo = qobject_cast<const ValueCombo*>(editor))
        return combo->yesNo() ? int(ReadBool(stored)) : ReadInt(stored, 0);
    // An unset nullValue property reads as 0. A spin box with nullValue 30 shows 30 for NULL, and
    // if it still shows 30 at save time nothing is written.
    if (const auto* spin = qobject_cast<const QSpinBox*>(editor))
        return ReadInt(stored, spin->property("nullValue").toInt());
    // NULL shows as an empty string, so an empty line edit over a NULL column leaves it NULL.
    return stored.isNull() ? QString() : stored.toString();
}

QVariant RowFieldDelegate::current(const QWidget* editor)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(editor))
        return box->isChecked();
    if (const auto* combo = qobject_cast<const ValueCombo*>(editor))
        return combo->value();
    if (const auto* spin = qobject_cast<const QSpinBox*>(editor))
        return spin->value();
    if (const auto* line = qobject_cast<const QLineEdit*>(editor))
        return line->text();
    // For any other control this invalid value makes setModelData write nothing.
    return {};
}

void RowFieldDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = shown(editor, index.data(Qt::EditRole));
    if (auto* box = qobject_cast<QCheckBox*>(editor))
        box->setChecked(value.toBool());
    else if (auto* combo = qobject_cast<ValueCombo*>(editor))
        combo->setValue(value.toInt());
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(value.toInt());
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(value.toString());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void RowFieldDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    const QVariant value = current(editor);
    if (!value.isValid() || value == shown(editor, index.data(Qt::EditRole)))
        return;
    // Yes/no columns hold 1/0.
    model->setData(index, value.typeId() == QMetaType::Bool ? QVariant(value.toBool() ? 1 : 0) : value);
}

} // namespace mossgrove

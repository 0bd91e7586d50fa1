#pragma once

#include <QSqlTableModel>

namespace mossgrove {

// The table model of the configuration windows. Yes/no columns hold 1/0 on every store;
// a check box hands its model a bool, which SQLite keeps as 1/0 but PostgreSQL's driver
// sends as a boolean its integer columns refuse, so bools become numbers here.
class StoreTableModel : public QSqlTableModel
{
public:
    using QSqlTableModel::QSqlTableModel;

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        if (value.typeId() == QMetaType::Bool)
            return QSqlTableModel::setData(index, value.toBool() ? 1 : 0, role);
        return QSqlTableModel::setData(index, value, role);
    }
};

} // namespace mossgrove

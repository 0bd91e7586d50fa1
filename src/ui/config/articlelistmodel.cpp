/*
 * Turns the rows of a query selecting kColumns into a grid of chosen columns. Each grid column
 * names a Field, and because the fields are numbered in select-list order, raw() reads a field at
 * that query column. Alignment, colour, text and the title cell are worked out per role, and the
 * number column shows a running count instead of the id it reads.
 */
#include "config/articlelistmodel.h"

#include "config/titlecell.h"
#include "storage/database.h"

#include <QBrush>

namespace mossgrove {

const char* const ArticleListModel::kColumns = "id, title, link, chkflag, errflag, actionflag, posttime";

ArticleListModel::ArticleListModel(QList<Field> fields, QObject* parent)
    : QSqlQueryModel(parent), m_fields(std::move(fields))
{
}

QVariant ArticleListModel::raw(int row, Field field) const
{
    // The fields follow the select list; the row number stands on the id's column.
    return QSqlQueryModel::data(createIndex(row, int(field)), Qt::DisplayRole);
}

// Reads query column 0, the id, even though the grid's number column shows a count there.
qint64 ArticleListModel::articleId(int row) const
{
    return raw(row, Number).toLongLong();
}

int ArticleListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant ArticleListModel::data(const QModelIndex& index, int role) const
{
    // Grid columns past the chosen fields get nothing, even though the query holds more columns.
    if (!index.isValid() || index.column() >= m_fields.size())
        return {};
    const Field field = m_fields[index.column()];
    const bool centred = field == Number || field == Sensitive || field == Error || field == Processed;
    if (role == Qt::TextAlignmentRole && centred)
        return int(Qt::AlignCenter);
    const QVariant value = raw(index.row(), field);
    if (field == Sensitive && role == Qt::ForegroundRole && ReadBool(value))
        return QBrush(Qt::blue);
    // The title cell answers every role itself, so no alignment or colour comes from here for it.
    if (field == Title)
        return TitleCellData(value.toString(), role);
    if (role != Qt::DisplayRole)
        return {};
    switch (field) {
    case Number:
        // With firstNumber 100, the top row shows 101.
        return m_firstNumber + index.row() + 1;
    case Sensitive:
    case Processed:
        return ReadBool(value) ? QStringLiteral("Yes") : QStringLiteral("No");
    default:
        return value;
    }
}

QVariant ArticleListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers, other roles and sections past the fields get the base model's headers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= m_fields.size())
        return QSqlQueryModel::headerData(section, orientation, role);
    switch (m_fields[section]) {
    case Number:
        return QStringLiteral("序号");
    case Title:
        return QStringLiteral("标题");
    case Link:
        return QStringLiteral("网址");
    case Sensitive:
        return QStringLiteral("敏感");
    case Error:
        return QStringLiteral("错误");
    case Processed:
        return QStringLiteral("处理");
    case PostTime:
        return QStringLiteral("发布时间");
    }
    return {};
}

} // namespace mossgrove

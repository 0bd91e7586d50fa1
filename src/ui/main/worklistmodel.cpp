#include "main/worklistmodel.h"

#include "base/log.h"
#include "config/titlecell.h"
#include "storage/database.h"

#include <QBrush>
#include <QSqlError>
#include <QSqlQuery>

namespace mossgrove {

namespace {

// Column names of table list behind the editable grid columns.
QString columnName(int column)
{
    switch (column) {
    case WorkListModel::Title:
        return QStringLiteral("title");
    case WorkListModel::Posted:
        return QStringLiteral("postflag");
    case WorkListModel::Sensitive:
        return QStringLiteral("chkflag");
    case WorkListModel::Error:
        return QStringLiteral("errflag");
    case WorkListModel::Processed:
        return QStringLiteral("actionflag");
    default:
        return {};
    }
}

bool isFlagColumn(int column)
{
    return column == WorkListModel::Posted || column == WorkListModel::Sensitive ||
           column == WorkListModel::Processed;
}

} // namespace

WorkListModel::WorkListModel(QSqlDatabase db, QObject* parent) : QSqlQueryModel(parent), m_db(std::move(db))
{
}

void WorkListModel::reopen(const QString& planId)
{
    m_planId = planId.trimmed();
    QSqlQuery q(m_db);
    const QString columns =
        QStringLiteral("SELECT id, title, postflag, chkflag, errflag, actionflag, link FROM list ");
    if (m_planId.isEmpty()) {
        q.prepare(columns + QStringLiteral("WHERE actionflag=0 ORDER BY id"));
    } else {
        q.prepare(columns + QStringLiteral("WHERE actionflag=0 AND planid=:planid ORDER BY id"));
        q.bindValue(QStringLiteral(":planid"), m_planId.toLongLong());
    }
    q.exec();
    setQuery(std::move(q));
    // Read to the end, so no statement stays open on the connection between refreshes.
    while (canFetchMore())
        fetchMore();
}

QVariant WorkListModel::raw(int row, int column) const
{
    return QSqlQueryModel::data(index(row, column), Qt::DisplayRole);
}

int WorkListModel::articleId(int row) const
{
    return raw(row, Number).toInt();
}

QString WorkListModel::link(int row) const
{
    return raw(row, Link).toString().trimmed();
}

int WorkListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WorkListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    if (column == Number) {
        if (role == Qt::DisplayRole)
            return index.row() + 1;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (column == Link) {
        if (role == Qt::ToolTipRole)
            return QStringLiteral("点击按钮打开该文章网页");
        return {};
    }
    if (isFlagColumn(column)) {
        const bool on = ReadBool(raw(index.row(), column));
        switch (role) {
        case Qt::DisplayRole:
            return on ? QStringLiteral("Yes") : QStringLiteral("No");
        case Qt::EditRole:
            return on;
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::ForegroundRole:
            if (on && column != Processed)
                return QBrush(Qt::blue);
            return {};
        default:
            return {};
        }
    }
    if (column == Error && role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    // The title is shown decoded; the editor gets it as stored, so an edit keeps it.
    if (column == Title && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return TitleCellData(raw(index.row(), Title).toString(), role);
    return QSqlQueryModel::data(index, role);
}

QVariant WorkListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QSqlQueryModel::headerData(section, orientation, role);
    switch (section) {
    case Number:
        return QStringLiteral("序号");
    case Title:
        return QStringLiteral("文章采集标题");
    case Posted:
        return QStringLiteral("发送");
    case Sensitive:
        return QStringLiteral("敏感");
    case Error:
        return QStringLiteral("错误");
    case Processed:
        return QStringLiteral("处理");
    case Link:
        return QStringLiteral("网页");
    default:
        return {};
    }
}

Qt::ItemFlags WorkListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QSqlQueryModel::flags(index);
    if (index.isValid() && !columnName(index.column()).isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

bool WorkListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const QString column = columnName(index.column());
    if (!index.isValid() || role != Qt::EditRole || column.isEmpty())
        return false;
    QVariant stored = value;
    if (isFlagColumn(index.column()))
        stored = value.toBool() ? 1 : 0;
    else if (index.column() == Error)
        stored = value.toInt();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE list SET %1=:value WHERE id=:id").arg(column));
    q.bindValue(QStringLiteral(":value"), stored);
    q.bindValue(QStringLiteral(":id"), articleId(index.row()));
    if (!q.exec()) {
        LogLine(Pane::Info, QStringLiteral("警告：") + q.lastError().text(), LogColour::Red);
        return false;
    }
    // Read again once the editor that sent the value has closed.
    QMetaObject::invokeMethod(
        this, [this] { reopen(m_planId); }, Qt::QueuedConnection);
    return true;
}

bool WorkListModel::deleteArticle(int row)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM list WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), articleId(row));
    if (!q.exec()) {
        LogLine(Pane::Info, QStringLiteral("警告：") + q.lastError().text(), LogColour::Red);
        return false;
    }
    reopen(m_planId);
    return true;
}

} // namespace mossgrove

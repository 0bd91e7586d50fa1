/*
 * Implements WorkListModel as a paged cache over WorkListQuery. reopen counts the rows, and row()
 * reads pages of 256 rows on demand, dropping the least recently used page once 8 are held. data()
 * builds each column's display, edit, alignment, tooltip and colour values from the cached
 * WorkListRow. setData and deleteArticle write to the store by article id. A failure is logged as
 * a red warning in the info pane, and a success re-reads the list.
 */
#include "main/worklistmodel.h"

#include "base/log.h"
#include "config/titlecell.h"

#include <QBrush>
#include <optional>

namespace mossgrove {

namespace {

// The store's field behind an editable grid column.
std::optional<WorkListField> fieldOf(int column)
{
    switch (column) {
    case WorkListModel::Title:
        return WorkListField::Title;
    case WorkListModel::Posted:
        return WorkListField::Posted;
    case WorkListModel::Sensitive:
        return WorkListField::Sensitive;
    case WorkListModel::Error:
        return WorkListField::Error;
    case WorkListModel::Processed:
        return WorkListField::Processed;
    // Number and Link map to nothing, which makes flags() leave them read-only and setData()
    // refuse them.
    default:
        return std::nullopt;
    }
}

void warn(const QString& error)
{
    LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
}

} // namespace

WorkListModel::WorkListModel(QSqlDatabase db, QObject* parent)
    : QAbstractTableModel(parent), m_db(std::move(db))
{
}

void WorkListModel::reopen(const QString& planId)
{
    // The reset makes views drop their indexes; the page cache and the read counter start over
    // with the new count.
    beginResetModel();
    m_query = WorkListQuery(m_db, planId);
    m_count = m_query.count();
    m_pages.clear();
    m_pagesRead = 0;
    endResetModel();
}

void WorkListModel::clear()
{
    beginResetModel();
    // The query is rebuilt for the same plan but not counted. rowCount is then 0, and row()
    // returns nullptr for every row until reopen.
    m_query = WorkListQuery(m_db, planId());
    m_count = 0;
    m_pages.clear();
    endResetModel();
}

// Maps a row to a page and an offset. Row 600 is page 2 at offset 88, and an uncached page 2 is
// read from the store as rows 512 to 767.
const WorkListRow* WorkListModel::row(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    const int number = row / kPageRows;
    auto it = m_pages.find(number);
    if (it == m_pages.end()) {
        // With 8 pages cached, the page with the smallest lastUse is dropped before the new one is
        // added, so the cache never holds more than 8.
        if (int(m_pages.size()) >= kPagesKept) {
            auto oldest = std::min_element(m_pages.begin(), m_pages.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            m_pages.erase(oldest);
        }
        // A page that cannot be read stays empty until the list is read again, rather
        // than being asked for again at every paint.
        it = m_pages.emplace(number, Page{m_query.rows(number * kPageRows, kPageRows), 0}).first;
        ++m_pagesRead;
    }
    // m_useClock rises on every access, so lastUse orders the pages by how recently they were
    // used.
    it->second.lastUse = ++m_useClock;
    const size_t at = size_t(row % kPageRows);
    // A page shorter than 256 rows, because the list shrank since it was counted or the read
    // failed, gives nullptr for rows past its end.
    return at < it->second.rows.size() ? &it->second.rows[at] : nullptr;
}

int WorkListModel::articleId(int row) const
{
    const WorkListRow* r = this->row(row);
    return r ? int(r->id) : 0;
}

QString WorkListModel::link(int row) const
{
    const WorkListRow* r = this->row(row);
    return r ? r->link.trimmed() : QString();
}

int WorkListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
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
    // The row number is computed from the index alone, so this column never causes a page read.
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
    if (role == Qt::TextAlignmentRole)
        return column == Title ? QVariant() : QVariant(int(Qt::AlignCenter));
    // Only these roles reach the cached row, so any other role, such as font or decoration, never
    // causes a page read.
    const bool wanted = role == Qt::DisplayRole || role == Qt::EditRole ||
                        (column == Title && role == Qt::ToolTipRole) ||
                        (role == Qt::ForegroundRole && (column == Posted || column == Sensitive));
    if (!wanted)
        return {};
    const WorkListRow* r = row(index.row());
    if (!r)
        return {};
    switch (column) {
    case Title:
        // The title is shown decoded; the editor gets it as stored, so an edit keeps it.
        return role == Qt::EditRole ? QVariant(r->title) : TitleCellData(r->title, role);
    case Error:
        return role == Qt::ForegroundRole ? QVariant() : r->error;
    default:
        break;
    }
    // Posted, Sensitive and Processed are flags: display gives Yes or No, edit gives a bool for
    // the editor, and blue text marks an on flag. Processed never gets a colour, because its
    // ForegroundRole is filtered out above.
    const bool on = column == Posted ? r->posted : column == Sensitive ? r->sensitive : r->processed;
    switch (role) {
    case Qt::DisplayRole:
        return on ? QStringLiteral("Yes") : QStringLiteral("No");
    case Qt::EditRole:
        return on;
    case Qt::ForegroundRole:
        return on ? QVariant(QBrush(Qt::blue)) : QVariant();
    default:
        return {};
    }
}

QVariant WorkListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles are left to the base class; the grid hides the vertical
    // header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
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
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && fieldOf(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool WorkListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const std::optional<WorkListField> field = fieldOf(index.column());
    if (!index.isValid() || role != Qt::EditRole || !field)
        return false;
    // Id 0 means the row is no longer there, so nothing is written and the edit is refused.
    const int id = articleId(index.row());
    if (id == 0)
        return false;
    QString error;
    if (!UpdateWorkListArticle(m_db, id, *field, value, &error)) {
        warn(error);
        return false;
    }
    // Read again once the editor that sent the value has closed.
    QMetaObject::invokeMethod(
        this, [this] { reopen(planId()); }, Qt::QueuedConnection);
    return true;
}

bool WorkListModel::deleteArticle(int row)
{
    const int id = articleId(row);
    if (id == 0)
        return false;
    QString error;
    if (!DeleteWorkListArticle(m_db, id, &error)) {
        warn(error);
        return false;
    }
    // Unlike setData, no editor is open here, so the list is re-read at once.
    reopen(planId());
    return true;
}

} // namespace mossgrove

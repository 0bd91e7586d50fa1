#pragma once

#include "storage/worklist.h"

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <unordered_map>

namespace mossgrove {

// The unprocessed articles of one plan (or of all plans), as the article grid shows
// them. The list is counted when it is read again and its rows are read in pages as the
// grid shows them, a few pages kept, so a plan of a million articles costs no more than
// the rows on screen. Edits and deletions go to the article's row by its id, then the
// list is read again.
class WorkListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The grid's columns; the article id stands where the row number is shown.
    enum Column
    {
        Number,
        Title,
        Posted,
        Sensitive,
        Error,
        Processed,
        Link,
        ColumnCount
    };

    // Rows read at a time, and how many such pages stay cached.
    static constexpr int kPageRows = 256;
    static constexpr int kPagesKept = 8;

    WorkListModel(QSqlDatabase db, QObject* parent = nullptr);

    // Reads the unprocessed articles of the plan again; all plans when planId is empty.
    void reopen(const QString& planId);
    const QString& planId() const { return m_query.planId(); }
    // Shows nothing and reads nothing until the list is read again; the plan is kept.
    void clear();

    // 0 when the row is not there (the list shrank since it was counted).
    int articleId(int row) const;
    QString link(int row) const;
    bool deleteArticle(int row);

    // Pages read from the store since the list was last read again; for tests that
    // check rows are read where shown and not all at once.
    int pagesRead() const { return m_pagesRead; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The grid's columns exist before the first read and whatever it finds, so the
    // view's column layout survives every refresh.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    struct Page
    {
        std::vector<WorkListRow> rows;
        quint64 lastUse = 0;
    };

    const WorkListRow* row(int row) const;

    QSqlDatabase m_db;
    mutable WorkListQuery m_query;
    int m_count = 0;
    mutable std::unordered_map<int, Page> m_pages;
    mutable quint64 m_useClock = 0;
    mutable int m_pagesRead = 0;
};

} // namespace mossgrove

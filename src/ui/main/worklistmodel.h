#pragma once

#include <QSqlDatabase>
#include <QSqlQueryModel>

namespace mossgrove {

// The unprocessed articles of one plan (or of all plans), as the article grid shows
// them. Edits and deletions go to the article's row by its id, then the list is read
// again.
class WorkListModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    // The grid's columns; the query returns its columns in the same order, with the
    // article id where the row number is shown.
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

    WorkListModel(QSqlDatabase db, QObject* parent = nullptr);

    // Reads the unprocessed articles of the plan again; all plans when planId is empty.
    void reopen(const QString& planId);
    const QString& planId() const { return m_planId; }

    int articleId(int row) const;
    QString link(int row) const;
    bool deleteArticle(int row);

    // The grid's columns exist before the first query and whatever it returns, so the
    // view's column layout survives every refresh.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    QVariant raw(int row, int column) const;

    QSqlDatabase m_db;
    QString m_planId;
};

} // namespace mossgrove

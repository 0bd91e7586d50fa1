#pragma once

#include <QList>
#include <QSqlQueryModel>

namespace mossgrove {

// One page of table list for the article list windows. The query returns
// id, title, link, chkflag, errflag, actionflag, posttime in that order; the grid
// shows a chosen subset of them after a row number.
class ArticleListModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    enum Field
    {
        Number,
        Title,
        Link,
        Sensitive,
        Error,
        Processed,
        PostTime
    };
    static const char* const kColumns; // the select list matching the fields above

    ArticleListModel(QList<Field> fields, QObject* parent = nullptr);

    // Row numbers start after firstNumber.
    void setFirstNumber(int firstNumber) { m_firstNumber = firstNumber; }
    qint64 articleId(int row) const;
    const QList<Field>& fields() const { return m_fields; }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant raw(int row, Field field) const;

    QList<Field> m_fields;
    int m_firstNumber = 0;
};

} // namespace mossgrove

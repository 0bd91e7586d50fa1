#pragma once

#include "config/articlelistmodel.h"
#include "storage/articlelist.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QVariantMap>
#include <functional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QPushButton;
class QTableView;

namespace mossgrove {

// What the two article list windows share: a page of table list, newest first, paged by
// id 100 rows at a time under the current filter, the actions on the selected rows and
// emptying the list in batches. The filters and statements come from storage/articlelist.
class ArticleListWindow : public QDialog
{
    Q_OBJECT
public:
    int page() const { return m_page; }
    int pageSize() const { return m_pageSize; }
    ArticleListModel* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }

    void done(int result) override;

protected:
    // onClosed runs once the window has closed (the main window reopens its work query).
    ArticleListWindow(QSqlDatabase db, QList<ArticleListModel::Field> fields, std::function<void()> onClosed,
                      QWidget* parent);

    // The filter row above the grid and the action row below it belong to each window.
    QHBoxLayout* filterRow() const { return m_filterRow; }
    QPushButton* addAction(const QString& caption, const char* name);
    // Fills a choice with "全部" and the plans ordered by sn, id (the plan id as item data).
    void fillPlans(QComboBox* box) const;

    // Sets the filter and shows its first page, or every matching row on one page (a
    // search).
    void setFilter(const ListFilter& filter, bool allRows = false);

    void firstPage();
    void nextPage();
    void previousPage();
    void lastPage();
    void refresh();

    // Does action to each selected row.
    void updateSelected(ListRowAction action);
    void deleteSelected();
    // Empties the published or unpublished part of the list after the question.
    void clearList(bool published, const QString& question);

    QSqlDatabase m_db;

private:
    int countRows() const;
    void run(const QString& sql, QVariantMap values);
    QList<qint64> selectedIds() const;
    void afterAction();

    ArticleListModel* m_model;
    QTableView* m_grid;
    QHBoxLayout* m_filterRow;
    QHBoxLayout* m_actionRow;
    QCheckBox* m_selectAll;
    std::function<void()> m_onClosed;

    ListFilter m_filter;
    QString m_lastSql;
    QVariantMap m_lastValues;
    int m_page = 1;
    int m_pageSize = 100;
};

} // namespace mossgrove

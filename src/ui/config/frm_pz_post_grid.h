#pragma once

#include "storage/ruletext.h"

#include <QList>
#include <QWidget>
#include <optional>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace mossgrove {

// The parameter names of a publishing rule the grid's rows are checked against (the
// texts of the editor's fields).
struct PostParamNames
{
    QString title, content, user, password, sourceUrl, files;
};

// The stored form of the grid: the names, and one named block per row.
struct PostParamColumns
{
    QString paralist;
    QString paralistvalue;
};

// The stored form of rows: <@name@>value<@/name@> CR LF per row, and the names, each
// followed by CR LF.
PostParamColumns StoredParamColumns(const QList<ParamValue>& rows);

// The parameters a publishing rule sends: an unbound copy of paralistvalue, edited row by
// row and written back by its own save step. A value is edited in place while it is one
// line, and through the publishing parameter editor ("...") always.
class PostParamGrid : public QWidget
{
    Q_OBJECT
public:
    explicit PostParamGrid(QWidget* parent = nullptr);

    // Shows the blocks of a stored paralistvalue; unsaved edits are dropped.
    void load(const QString& paralistvalue);
    QList<ParamValue> rows() const;
    void appendRows(const QList<ParamValue>& rows);
    // Edits that were not saved yet ("保存" is enabled).
    bool unsaved() const;
    // Checks every row: the stored form when all pass; otherwise says why, opens the
    // failing cell for editing and gives nothing.
    std::optional<PostParamColumns> check(const PostParamNames& names);
    // Hands the text of a cell still being edited to the grid.
    void commitOpenEditor();
    // The rows were written: "保存" is disabled again.
    void markSaved();

    QTableWidget* table() const { return m_table; }

signals:
    void changed();         // any edit
    void saveRequested();   // "保存"
    void exportRequested(); // "导出"
    void importRequested(); // "导入"

private:
    void addRow(const QString& name, const QString& value);
    void moveCurrent(int by);
    void deleteCurrent();
    void onItemChanged(QTableWidgetItem* item);
    void refuse(int row, int column, const QString& message);
    void edited();

    QTableWidget* m_table;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_up;
    QPushButton* m_down;
    QPushButton* m_save;
    int m_quiet = 0; // changes made by the grid itself
};

} // namespace mossgrove

#pragma once

#include "config/cjfields.h"

#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace mossgrove {

// The tidy groups of the rule: their names (zhengliname) and rules (zhengliitem, one
// named block per group). The selected group's rules are edited in a grid of find and
// replacement texts and written to the row by "保存".
class CjTidyPage : public QWidget
{
    Q_OBJECT
public:
    CjTidyPage(CjRow* row, RuleTestRunner runner, QWidget* parent = nullptr);

    void reload();
    // The group's stored rules text built from grid rows, duplicates stored once.
    static QString RulesText(const QList<QPair<QString, QString>>& rows);

private:
    void showGroup();
    QList<QPair<QString, QString>> gridRows() const;
    void addGroup();
    void copyGroup();
    void deleteGroup();
    void saveGroup();
    void exportGroup();
    void importGroup();
    void addRows(const QStringList& finds);
    void editCell(int row, int column);
    QStringList groupNames() const;
    QString currentGroup() const;
    void selectGroup(const QString& name);

    CjRow* m_row;
    QListWidget* m_groups;
    QLineEdit* m_name;
    QTableWidget* m_grid;
    QPlainTextEdit* m_data;
    QPushButton* m_save;
    bool m_showing = false;
};

} // namespace mossgrove

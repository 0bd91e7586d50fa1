#pragma once

// The window frame the rule and plan editors share: the group tree pane on the left, the
// record's name over its tabs on the right, and the 确定/应用/取消 row. Each piece is made by
// its own call so that an editor keeps building its tab pages between them, in the order it
// always has (the order widgets are made is their Tab-key order).

#include <QList>
#include <QString>

class QDataWidgetMapper;
class QDialog;
class QHBoxLayout;
class QLabel;
class QObject;
class QPushButton;
class QSplitter;
class QSqlDatabase;
class QSqlTableModel;
class QTabWidget;
class QWidget;

namespace mossgrove {

class GroupTree;

// The pieces every editor's code reaches by the same names; each editor inherits them
// privately beside QDialog.
struct EditorFrameMembers
{
    QSqlTableModel* m_model = nullptr;
    QDataWidgetMapper* m_mapper = nullptr;
    GroupTree* m_tree = nullptr;
    QLabel* m_name = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_details = nullptr;

    // Saves every pending edit (errors ignored, as every save of these windows does).
    // Saving reads the table again, so the shown row is found anew and the mapper put back
    // on it, with showing raised meanwhile so that the controls' change signals are not
    // taken for edits. The row, or -1 when it is gone.
    int submitAndShowAgain(const QString& shownId, bool& showing);
};

// The editors write the table only on 确定/应用: the model and the mapper both wait to be told.
QSqlTableModel* MakeEditorModel(QObject* owner, const QSqlDatabase& db);
QDataWidgetMapper* MakeEditorMapper(QObject* owner);

// Names the tree and has it list the groups and records of the editor's table.
void BindEditorTree(GroupTree* tree, const QString& objectName, const QSqlDatabase& db,
                    QSqlTableModel* model);

// "Btn_new": adds a record to the tree's current group.
QPushButton* MakeNewRowButton(QWidget* owner, GroupTree* tree, const QString& caption);

// The tree (taking the height), then the grey note when there is one, then the new button
// when it is given.
QWidget* MakeTreePane(QWidget* owner, GroupTree* tree, const QString& note = {},
                      QPushButton* newButton = nullptr);

struct EditorHeader
{
    QLabel* name = nullptr;     // "DBText_name", the record's name in bold blue
    QTabWidget* tabs = nullptr; // empty; the editor adds its pages
};
EditorHeader MakeEditorHeader(QWidget* owner, const QString& tabsName);

// The name over the tabs, the tabs taking the height.
QWidget* MakeDetailsPane(QWidget* owner, const EditorHeader& header);

// Tree pane and details side by side; the details take any extra width.
QSplitter* MakeEditorSplitter(QWidget* owner, QWidget* left, QWidget* details, const QList<int>& sizes);

struct EditorButtons
{
    QPushButton* ok = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* cancel = nullptr;
    QHBoxLayout* row = nullptr; // stretch, then the three buttons
};
EditorButtons MakeEditorButtons(QWidget* owner, bool applyEnabled);

// The dialog's own layout: the body taking the height over the button row.
void LayOutEditor(QDialog* dialog, QWidget* body, QHBoxLayout* buttons);

} // namespace mossgrove

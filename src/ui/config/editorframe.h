#pragma once

// The window frame the rule and plan editors share: the group tree pane on the left, the
// record's name over its tabs on the right, and the 确定/应用/取消 row. Each piece is made by
// its own call so that an editor keeps building its tab pages between them, in the order it
// always has (the order widgets are made is their Tab-key order).

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

class QAbstractItemDelegate;
class QDataWidgetMapper;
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

struct EditorButtons
{
    QPushButton* ok = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* cancel = nullptr;
    QHBoxLayout* row = nullptr; // stretch, then the three buttons
};
EditorButtons MakeEditorButtons(QWidget* owner, bool applyEnabled);

// The base of the rule and plan editors: the table model of the edited kind, the mapper
// binding the detail controls to the selected row, the group tree, and one lifecycle for
// all of them.
//  - Changes: an edit is "unsaved" while the model holds it (field edits, renames and
//    deletions in the tree) or the editor reports one of its own (hasOwnUnsavedEdits).
//  - Closing: Escape, the close box and 取消 all come to reject(); with unsaved edits the
//    person chooses 保存 / 放弃 / 取消 first. 保存 takes the editor's 确定 path (accept()).
//  - Saving: every submit is checked; a refused one is shown with the database's message
//    and the edits stay pending.
//  - New rows: a row added in the tree gets the editor's defaults, and then the value
//    every mapped control shows is written, so what the window shows is what is stored.
class EditorFrame : public QDialog
{
    Q_OBJECT
public:
    QSqlTableModel* model() const { return m_model; }
    QDataWidgetMapper* mapper() const { return m_mapper; }
    GroupTree* tree() const { return m_tree; }

    // Whether closing now would lose something: the shown controls are committed first.
    bool hasUnsavedChanges();

    void reject() override;

protected:
    explicit EditorFrame(QWidget* parent);

    // The model and mapper over the editor's table (written only on 确定/应用), the
    // mapper binding through the delegate (owned by the mapper afterwards).
    void setUpModel(const QSqlDatabase& db, QAbstractItemDelegate* delegate);
    // The tree: named, bound to the model, and new rows handled as described above.
    void setUpTree(GroupTree* tree, const QString& objectName, const QSqlDatabase& db);
    void setButtons(const EditorButtons& buttons);

    // Binds a control to a column; the bindings are made by bindColumns() once the
    // model has its table, and edits in the control count as changes.
    template <typename T> T* map(T* control, const char* column)
    {
        m_bindings.push_back({control, column});
        return control;
    }
    void bindColumns();
    // Marks the editor changed (应用 enabled) when the person edits the control.
    void watch(QWidget* control);
    void markChanged();
    void markSaved();

    int column(const char* name) const;

    // Writes every pending edit. False, after telling the person why, when the
    // database refused them; they stay pending then.
    bool submitChecked();
    // Saves every pending edit and puts the mapper back on the shown row, which saving
    // read anew. The row, or -1 when it is gone; failed is set when the save was refused.
    int submitAndShowAgain(const QString& shownId, bool* failed = nullptr);
    // The same for the editor's 应用/确定: row takes the shown row anew, and the editor
    // counts as saved when the database took every edit. False when it refused them.
    bool submitShown(const QString& shownId, int& row);

    // The editor's own parts of the lifecycle.
    // Hands the controls' values to the model (the mapper, plus what is not mapped).
    virtual void commitCurrent() = 0;
    // Shows the row (the tree selected it, or a new row got its defaults).
    virtual void showRow(const QString& rowId) = 0;
    // Edits that are not in the model yet, such as a grid with its own save step.
    virtual bool hasOwnUnsavedEdits() { return false; }
    // The columns a new row starts with, before the shown values are written.
    virtual QList<std::pair<const char*, QVariant>> newRowDefaults() const { return {}; }
    // Writes what unmapped controls show into a new row.
    virtual void commitShownExtras(int /*row*/) {}

    QSqlTableModel* m_model = nullptr;
    QDataWidgetMapper* m_mapper = nullptr;
    GroupTree* m_tree = nullptr;
    QLabel* m_name = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_details = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_showing = false; // controls are being filled, not edited

private:
    void fillNewRow(const QString& rowId);
    void commitShownValues(int row);

    std::vector<std::pair<QWidget*, const char*>> m_bindings;
    bool m_alwaysApply = false; // 应用 stays enabled (the collection editor)
};

// "Btn_new": adds a record to the tree's current group.
QPushButton* MakeNewRowButton(QWidget* owner, GroupTree* tree, const QString& caption);

// The tree (taking the height), then the grey note when there is one, then the buttons
// given, side by side.
QWidget* MakeTreePane(QWidget* owner, GroupTree* tree, const QString& note = {},
                      const QList<QPushButton*>& buttons = {});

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

// The dialog's own layout: the body taking the height over the button row.
void LayOutEditor(QDialog* dialog, QWidget* body, QHBoxLayout* buttons);

} // namespace mossgrove

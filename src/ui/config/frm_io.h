#pragma once

#include "storage/ruleimport.h"
#include "storage/ruletext.h"

#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace mossgrove {

// The import and export window: a text to copy, paste, save or load, and in the import
// modes a button that hands the text to the caller's import.
class Tfrm_IO : public QDialog
{
    Q_OBJECT
public:
    // Gets the text (CR LF line breaks); true when the import is done and the window closes.
    using ImportAction = std::function<bool(const QString& text)>;

    explicit Tfrm_IO(RuleIoMode mode, const QString& text = {}, QWidget* parent = nullptr);

    RuleIoMode mode() const { return m_mode; }
    void setImportAction(ImportAction action) { m_import = std::move(action); }
    // The field's text with CR LF line breaks, as rule files have them.
    QString text() const;

private:
    void buttonClicked();
    void openFile();
    void saveFile();

    RuleIoMode m_mode;
    ImportAction m_import;
    QLabel* m_header;
    QPlainTextEdit* m_text;
    QPushButton* m_button;
    QAction* m_open;
    QAction* m_save;
};

// The ini file in which the open and save dialogs remember the folder last used, so the
// next one starts there; empty (the default) remembers nothing. The main window sets it.
void RememberRuleFileFoldersIn(const QString& iniPath);

// One entry point per use; each shows the window modally.

// Export modes: the text to copy or save.
void ShowExportText(QWidget* parent, RuleIoMode mode, const QString& text);
// A rule's text in its kind's export mode; false when there is no rule of that id.
bool ShowRuleExport(QWidget* parent, const QSqlDatabase& db, RuleKind kind, int ruleId);
// The same for a row an editor holds, edits not yet written included ("select *" order).
void ShowRuleExport(QWidget* parent, const QSqlDatabase& db, RuleKind kind, const QSqlRecord& row);
// A rule text imported into the rule's table; a new rule goes into groupId. The result
// of the import that closed the window, or nullopt when it was closed without one.
std::optional<RuleImportResult> ImportRuleWithWindow(QWidget* parent, const QSqlDatabase& db, RuleKind kind,
                                                     int groupId);
// A tidy group text added to the given tidy group columns of a collection rule.
std::optional<TidyGroupImport> ImportTidyGroupWithWindow(QWidget* parent, const QString& zhengliname,
                                                         const QString& zhengliitem);
// The rows of a parameter value text, for the publishing rule editor's grid.
std::optional<QList<ParamValue>> ImportParamValuesWithWindow(QWidget* parent);

} // namespace mossgrove

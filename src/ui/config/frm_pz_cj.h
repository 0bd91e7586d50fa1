#pragma once

#include "base/runstate.h"
#include "config/cjfields.h"
#include "config/editorframe.h"

#include <QDialog>
#include <QSet>
#include <QSqlDatabase>
#include <functional>
#include <optional>
#include <vector>

class QDataWidgetMapper;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QLineEdit;
class QPushButton;
class QSqlRecord;
class QSqlTableModel;
class QTabWidget;

namespace mossgrove {

class CjItemsPage;
class CjPagesPage;
class CjTidyPage;
class GroupTree;
class TFrm_info;
struct ProgramSettings;

// What the collection rule editor needs from the program around it.
struct CollectionEditorContext
{
    QSqlDatabase db;
    ProgramSettings* settings = nullptr;
    QString programFolder;
    // The main window's current plan ("" when none), for reopening its article grid.
    std::function<QString()> currentPlanId;
    std::function<void(const QString& planId)> reopenWorkQuery;
};

// A problem the field checks found: the message, the page to show and the field.
struct CjFieldProblem
{
    QString message;
    int page = 0;
    QString field; // objectName of the control
    int selStart = -1;
    int selLength = 0;
};
// The checks of the rule's fields on a row of rule_c; nullopt when all pass.
std::optional<CjFieldProblem> CheckCollectionRuleFields(const QSqlRecord& row);
// True when every collection page level of the row passes the page check.
bool CollectionPagesValid(const QSqlRecord& row);

// The collection rule editor ("采集配置"): rule groups and rules on the left, the
// selected rule's columns on eight pages on the right. Edits collect in a table model
// and are written by "应用" and "确定"; "确定" also drops the queue of articles the
// changed rules collected but did not publish yet.
class TFrm_pz_cj : public EditorFrame
{
    Q_OBJECT
public:
    enum Page
    {
        BasicPage,
        ListPage,
        ItemsPage,
        PagesPage,
        PaginationPage,
        DownloadPage,
        TidyPage,
        LoginPage
    };

    explicit TFrm_pz_cj(CollectionEditorContext context, QWidget* parent = nullptr);
    ~TFrm_pz_cj() override;

    // Reads the rules; on failure says so and returns false (do not show it).
    bool initialise();

    QSqlTableModel* ruleModel() const { return m_model; }
    TFrm_info* infoWindow() const { return m_info; }
    // The rule selected when the window closed, empty when none.
    QString selectedRuleId() const { return m_selectedOnClose; }

    // The tree menu's "导出..." (the selected rule with its unsaved edits) and "导入..." (a
    // rule text into the selected group, then shown and renamed in the tree).
    void exportRule();
    void importRule();
    // "新建规则向导": the rule it saves is shown in the tree, selected.
    void openRuleWizard();

    void done(int result) override;

private:
    QWidget* buildBasicPage();
    QWidget* buildListPage();
    QWidget* buildPaginationPage();
    QWidget* buildLogicTab();
    QWidget* buildCollectTab();
    QWidget* buildDownloadPage();
    QWidget* buildLoginPage();
    QPushButton* testButton(QWidget* parent, const char* objectName, const RuleTestCall& call);

    // How the pages of an article are found (subpageflag).
    enum class PaginationMode
    {
        None = 0,
        Collect = 1, // pagination links collected from the page
        Logic = 2    // page addresses made from a numbering rule
    };

    void showRow(const QString& ruleId) override;
    void commitCurrent() override;
    QList<std::pair<const char*, QVariant>> newRowDefaults() const override;
    void commitShownExtras(int row) override;
    void showPaginationMode();
    void setPaginationMode(PaginationMode mode, bool on);
    void refreshPageNames();
    void runTest(const RuleTestCall& call);
    void askLoginCookies();
    bool checkFields();
    bool checkPages();
    bool rowDirty(int row) const;
    void noteChangedRules();
    bool apply();
    void accept() override;
    void dropQueuesOfChangedRules();
    void finishClosing();

    CollectionEditorContext m_ctx;
    RunState m_testRun; // the tests' own run flags: no stage runs while the editor is open
    CjItemsPage* m_items = nullptr;
    CjPagesPage* m_pages = nullptr;
    CjTidyPage* m_tidy = nullptr;
    TFrm_info* m_info = nullptr;
    QLineEdit* m_step = nullptr;
    QCheckBox* m_logicMode = nullptr;
    QCheckBox* m_collectMode = nullptr;
    QComboBox* m_fromPage = nullptr;
    QRadioButton* m_getall = nullptr;
    QRadioButton* m_getnum = nullptr;
    CjRow m_row;

    QString m_ruleId;             // the rule shown, empty when a group is selected
    QSet<QString> m_changedRules; // rules whose collecting columns were written or are pending
    QSet<QString> m_deletedRules; // rules deleted in the tree
    QString m_selectedOnClose;
    bool m_finished = false;
};

// Opens the editor modally (the main window's "采集配置" and the plan editor's button);
// returns the rule selected when it closed.
QString OpenCollectionRuleEditor(QWidget* parent, CollectionEditorContext context);

} // namespace mossgrove

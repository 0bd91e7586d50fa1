#pragma once

#include "config/editorframe.h"
#include "storage/groups.h"

#include <QDialog>
#include <QHash>
#include <QSqlDatabase>
#include <array>
#include <functional>

class QCheckBox;
class QDataWidgetMapper;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSqlTableModel;
class QTabWidget;
class QTimeEdit;

namespace mossgrove {

class GroupTree;
class RulePicker;
class RunState;
class ValueCombo;
struct ProgramSettings;

// What the plan editor needs from the program around it.
struct PlanEditorContext
{
    QSqlDatabase db;
    ProgramSettings* settings = nullptr;
    RunState* run = nullptr; // the main window's run: current plan and plan interval
    // Reads the main window's plan tree again, keeping the ticks it had.
    std::function<void()> reloadPlanTree;
    // Reads the main window's article grid again for a plan ("0" when none is current).
    std::function<void(const QString& planId)> reopenWorkQuery;
};

// How a plan looks for articles it has already (chkmode).
enum class LocalCheck
{
    ByUrl = 0,
    ByTitle = 1,
    ByUrlAndTitle = 2,
    None = 3
};

// Opens a rule editor on the rule shown beside the button and returns the id of the rule
// selected in it when it closed (empty when none).
using RuleEditorOpener = std::function<QString(const QString& shownRuleId)>;

// The plan editor: the plan groups and plans on the left, the selected plan's columns in
// three tabs on the right. Edits collect in a table model and are saved by "应用",
// "确定", and on closing.
class TFrm_plan : public EditorFrame
{
    Q_OBJECT
public:
    explicit TFrm_plan(PlanEditorContext context, QWidget* parent = nullptr);
    ~TFrm_plan() override;

    // Reads the rules and plans; on failure says so and returns false (do not show it).
    bool initialise();

    // Installs the rule editor behind a picker's button, which is disabled until then.
    void setRuleEditor(GroupKind kind, RuleEditorOpener opener);

    QSqlTableModel* planModel() const { return m_model; }
    // Ids of plans added, copied ("new:id,"), renamed, moved or deleted ("old:id,").
    const QString& changeLog() const { return m_changeLog; }

    void done(int result) override;

private:
    QWidget* buildGeneralTab();
    QWidget* buildFileTab();
    QWidget* buildTimeTab();
    void bindControls();

    void showRow(const QString& planId) override;
    void commitCurrent() override;
    void showRules();
    void onRuleChosen(GroupKind kind, const QString& ruleId);
    void openRuleEditor(GroupKind kind);
    void resetDayCount();
    void logChange(const QString& entry);
    bool confirmPlanDeletion(const QString& planId);
    void dropArticlesOfChangedPlans();
    void apply();
    void finishClosing();
    QString currentPlanId() const { return m_planId; }

    PlanEditorContext m_ctx;
    std::array<RulePicker*, 3> m_pickers{}; // collection, intermediate, publishing
    std::array<QPushButton*, 3> m_editButtons{};
    std::array<RuleEditorOpener, 3> m_openers;
    QSpinBox* m_plandelay = nullptr;
    QSpinBox* m_dayaction = nullptr;
    QSpinBox* m_postnum = nullptr;
    ValueCombo* m_postsort = nullptr;
    ValueCombo* m_chkmode = nullptr; // a LocalCheck
    QCheckBox* m_selfchk = nullptr;
    QLineEdit* m_prename = nullptr;
    QLineEdit* m_filepath = nullptr;
    ValueCombo* m_ymdir = nullptr;
    QCheckBox* m_keepfilename = nullptr;
    QCheckBox* m_deldownfile = nullptr;
    QCheckBox* m_delerrfile = nullptr;
    QCheckBox* m_forcepost = nullptr;
    QCheckBox* m_istime = nullptr;
    QTimeEdit* m_start = nullptr;
    QTimeEdit* m_end = nullptr;
    std::array<QCheckBox*, 7> m_days{};

    QString m_planId; // the plan shown, empty when a group is selected
    int m_row = -1;   // its row in the model
    QString m_changeLog;
    // Plans whose collection rule was chosen anew, with the rule they had when the
    // window opened: their unpublished articles were collected by the old rule.
    QHash<QString, QVariant> m_cjBefore;
    bool m_groupsChanged = false;
    bool m_finished = false;
};

} // namespace mossgrove

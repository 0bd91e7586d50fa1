// The plan editor's behaviour: showing a plan, choosing rules, saving and closing.
#include "base/runstate.h"
#include "config/frm_plan.h"
#include "config/grouptree.h"
#include "config/prompts.h"
#include "config/rowwidgets.h"
#include "config/rulepicker.h"
#include "config/timewindow.h"
#include "config/waitingarticles.h"
#include "storage/grouprows.h"
#include "storage/inifile.h"
#include "storage/loaders.h"
#include "storage/planrows.h"
#include "storage/settings.h"
#include "storage/sharedwork.h"
#include "storage/validators.h"

#include <QCheckBox>
#include <QDataWidgetMapper>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlTableModel>
#include <QTimeEdit>
#include <algorithm>

namespace mossgrove {

namespace {

// Maps a rule kind to its slot in m_pickers, m_editButtons, m_openers and kRuleColumns: Cj gives
// 0, Key gives 1, and every other kind gives 2. Plan would also give 2, so setRuleEditor returns
// before calling this for it.
constexpr int indexOf(GroupKind kind)
{
    return kind == GroupKind::Cj ? 0 : kind == GroupKind::Key ? 1 : 2;
}

// The plan columns holding each slot's rule id, in the order indexOf uses.
const char* const kRuleColumns[] = {"rulecj", "rulemg", "rulepost"};

} // namespace

// Loads each picker's rule list, then selects the plan table. Controls are mapped and tree signals
// are connected only after that select succeeds, so a failed open leaves an unwired window. The
// tree is loaded last, after the connections, so any selection it makes on loading reaches
// showRow.
bool TFrm_plan::initialise()
{
    for (RulePicker* picker : m_pickers)
        picker->load(m_ctx.db);
    m_model->setTable(QStringLiteral("plan"));
    if (!m_model->select()) {
        Inform(this, QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
        return false;
    }
    // Pairs each control with the plan column it shows and edits through the mapper.
    const std::pair<QWidget*, const char*> mappings[] = {
        {m_plandelay, "plandelay"},       {m_dayaction, "dayaction"},     {m_postnum, "postnum"},
        {m_postsort, "postsort"},         {m_chkmode, "chkmode"},         {m_selfchk, "selfchk"},
        {m_prename, "prename"},           {m_filepath, "filepath"},       {m_ymdir, "ymdir"},
        {m_keepfilename, "keepfilename"}, {m_deldownfile, "deldownfile"}, {m_delerrfile, "delerrfile"},
        {m_forcepost, "forcepost"},       {m_istime, "istime"},
    };
    for (const auto& [control, name] : mappings)
        map(control, name);
    bindColumns();

    connect(m_tree, &GroupTree::rowSelected, this, &TFrm_plan::showRow);
    // Before the tree reads the model again, the shown plan's pending edits are written into it.
    // Row numbers may shift, so m_row is cleared, and commitCurrent does nothing until showRow
    // finds the row again.
    connect(m_tree, &GroupTree::aboutToReload, this, [this] {
        commitCurrent();
        m_row = -1; // the model is read again; the row is found anew
    });
    connect(m_tree, &GroupTree::rowAdded, this,
            [this](const QString& id) { logChange(QStringLiteral("new:") + id); });
    // A rename or move is logged only once as "old:id,". When the renamed plan is the one shown,
    // its heading is read again from the model's name column.
    connect(m_tree, &GroupTree::rowChanged, this, [this](const QString& id) {
        logChange(QStringLiteral("old:") + id);
        if (id == m_planId)
            m_name->setText(m_model->data(m_model->index(m_row, column("name"))).toString());
    });
    // Deleting the shown plan clears m_planId and m_row, so later commits skip a row that no
    // longer exists.
    connect(m_tree, &GroupTree::rowDeleted, this, [this](const QString& id) {
        if (id == m_planId) {
            m_planId.clear();
            m_row = -1;
        }
        markChanged();
    });
    connect(m_tree, &GroupTree::groupsChanged, this, [this] {
        m_groupsChanged = true; // the main window shows the group names too
        markChanged();
    });
    // The tree asks this editor before it deletes a plan; a false return keeps the plan.
    m_tree->confirmRowDeletion = [this](const QString& id) { return confirmPlanDeletion(id); };
    m_tree->load(QString::number(m_ctx.settings->base.recplan));
    m_apply->setEnabled(false);
    return true;
}

// The Plan kind has no rule editor and is ignored. An empty opener disables the slot's edit button
// again.
void TFrm_plan::setRuleEditor(GroupKind kind, RuleEditorOpener opener)
{
    if (kind == GroupKind::Plan)
        return;
    const int i = indexOf(kind);
    m_openers[i] = std::move(opener);
    m_editButtons[i]->setEnabled(bool(m_openers[i]));
}

// Writes the shown plan's mapped controls into the model, then its time window. It does nothing
// when no row is shown or when a group is selected.
void TFrm_plan::commitCurrent()
{
    if (m_row < 0 || m_planId.isEmpty())
        return;
    m_mapper->submit();
    // The time window is stored only while it is switched on; otherwise the stored one
    // stays as it was.
    if (m_istime->isChecked()) {
        // Builds the window from the two times and the seven day boxes. autotime is set only when
        // its encoding differs, so committing an unchanged plan again does not mark the model
        // dirty.
        TimeWindow window{m_start->time(), m_end->time(), {}};
        for (int d = 0; d < 7; ++d)
            window.days[d] = m_days[d]->isChecked();
        const QModelIndex index = m_model->index(m_row, column("autotime"));
        const QString encoded = EncodeTimeWindow(window);
        if (m_model->data(index, Qt::EditRole).toString() != encoded)
            m_model->setData(index, encoded);
    }
}

// Commits the plan being left before the mapper moves to another row, so its edits are kept in the
// model. m_showing stays true while the controls are filled and is cleared at the end.
void TFrm_plan::showRow(const QString& planId)
{
    commitCurrent();
    m_showing = true;
    m_planId = planId;
    // An id the model lacks, such as a group, gives a negative row. That clears m_planId and
    // disables the details pane.
    m_row = m_tree->modelRow(planId);
    if (m_row < 0)
        m_planId.clear();
    m_details->setEnabled(m_row >= 0);
    if (m_row >= 0) {
        m_mapper->setCurrentIndex(m_row);
        m_name->setText(m_model->data(m_model->index(m_row, column("name"))).toString());
        // The stored window is decoded even when istime is off, so the time controls show it,
        // though greyed out.
        const TimeWindow window = DecodeTimeWindow(
            m_model->data(m_model->index(m_row, column("autotime")), Qt::EditRole).toString(),
            QTime::currentTime());
        m_start->setTime(window.start);
        m_end->setTime(window.end);
        for (int d = 0; d < 7; ++d)
            m_days[d]->setChecked(window.days[d]);
        // The time controls follow the istime box as the mapper just set it for this row.
        const bool timed = m_istime->isChecked();
        m_start->setEnabled(timed);
        m_end->setEnabled(timed);
        for (QCheckBox* day : m_days)
            day->setEnabled(timed);
    } else {
        m_name->clear();
    }
    showRules();
    m_showing = false;
}

// A NULL rule column shows as an empty picker. With no plan shown, all three pickers are emptied.
void TFrm_plan::showRules()
{
    for (int i = 0; i < 3; ++i) {
        const QVariant id = m_row >= 0
                                ? m_model->data(m_model->index(m_row, column(kRuleColumns[i])), Qt::EditRole)
                                : QVariant();
        m_pickers[i]->setRuleId(id.isNull() ? QString() : id.toString());
    }
}

// Writes a rule chosen in a picker into the shown plan's row. Collection and publishing rules are
// loaded and checked first, but a failed check is only reported and the choice is still written.
// Intermediate rules are written without a check.
void TFrm_plan::onRuleChosen(GroupKind kind, const QString& ruleId)
{
    if (m_row < 0)
        return;
    const int i = indexOf(kind);
    if (kind == GroupKind::Cj) {
        TRDataCj rule;
        LoadCollectionRule(m_ctx.db, rule, ruleId, m_ctx.settings->base.istrimrule);
        if (!rule.loaded || ValidateCollectionRule(rule, {}) != 0)
            Inform(this, rule.error);
        // The plan's unpublished articles were found by the rule it had when the window
        // opened; remember that rule for every plan, not only the one shown at the end.
        QVariant before;
        // Keeps the rule stored in the database, not the model's value, the first time a plan gets
        // a different collection rule. Example: plan 5 is stored with rule 2, then rule 3 and rule
        // 4 are chosen; m_cjBefore[5] stays 2.
        if (!m_cjBefore.contains(m_planId) &&
            ReadPlanCollectionRule(m_ctx.db, m_planId.toLongLong(), &before) && before.toString() != ruleId)
            m_cjBefore.insert(m_planId, before);
    } else if (kind == GroupKind::Post) {
        TRDataPost rule;
        LoadPublishingRule(m_ctx.db, rule, ruleId);
        if (!rule.loaded || ValidatePublishingRule(rule, {}) != 0)
            Inform(this, rule.error);
    }
    // The id is stored as a number, and text that is not a number becomes 0 through toLongLong.
    m_model->setData(m_model->index(m_row, column(kRuleColumns[i])), ruleId.toLongLong());
    markChanged();
}

// Saves the shown rule id as the kind's remembered row before opening the editor. After the editor
// closes, the picker's list is loaded again and the pickers are shown again, since rules may have
// been added, renamed or deleted.
void TFrm_plan::openRuleEditor(GroupKind kind)
{
    const int i = indexOf(kind);
    if (!m_openers[i])
        return;
    RulePicker* picker = m_pickers[i];
    const QString shown = picker->ruleId();
    TRDATABASE& base = m_ctx.settings->base;
    (kind == GroupKind::Cj ? base.reccj : kind == GroupKind::Key ? base.recmg : base.recpost) = shown.toInt();
    const QString selected = m_openers[i](shown);
    picker->load(m_ctx.db);
    showRules();
    static const QString questions[] = {QStringLiteral("使用新选择的采集规则"),
                                        QStringLiteral("使用新选择的中间规则"),
                                        QStringLiteral("使用新选择的发布规则")};
    // Asks only when a plan is shown and the editor closed on a different, non-empty rule. A yes
    // answer sets the picker and goes through onRuleChosen, so the check and m_cjBefore apply as
    // they do for a picker choice.
    if (m_row >= 0 && !selected.isEmpty() && selected != shown && AskYesNo(this, questions[i])) {
        picker->setRuleId(selected);
        onRuleChosen(kind, selected);
    }
}

void TFrm_plan::resetDayCount()
{
    // A new daily limit starts counting today with the full number of runs.
    if (m_planId.isEmpty())
        return;
    // Processes sharing a server store count the day's runs in the store, not in the ini.
    SharedWork::ResetDayRuns(m_ctx.db, m_planId.toLongLong(), m_dayaction->value());
    // The ini keeps "plan<id>" with the limit and "plantime<id>" with the time it was set. If the
    // stored limit already equals the current one, neither key is written and the start time
    // stays. Example: 3 stored and still 3 changes nothing, while 3 changed to 5 rewrites both
    // keys with the current time.
    IniFile ini(m_ctx.settings->iniPath);
    const QString section = QStringLiteral("planday");
    if (ini.readInteger(section, QStringLiteral("plan") + m_planId, -1) == m_dayaction->value())
        return;
    ini.writeInteger(section, QStringLiteral("plan") + m_planId, m_dayaction->value());
    ini.writeDateTime(section, QStringLiteral("plantime") + m_planId, QDateTime::currentDateTime());
}

void TFrm_plan::logChange(const QString& entry)
{
    // The trailing comma keeps "new:1," from matching inside "new:12," when duplicates are tested.
    // markChanged runs even when the entry was already there.
    const QString item = entry + u',';
    if (!m_changeLog.contains(item))
        m_changeLog += item;
    markChanged();
}

bool TFrm_plan::confirmPlanDeletion(const QString& planId)
{
    // Once the deletion is confirmed, the plan's articles are deleted from the database at once.
    // The run's current plan is cleared only while that run is not busy.
    if (!AskYesNo(this, QStringLiteral("是否要删除？")))
        return false;
    DeletePlanArticles(m_ctx.db, planId.toLongLong());
    if (m_ctx.run && !m_ctx.run->busy && m_ctx.run->currentPlanId == planId)
        m_ctx.run->currentPlanId.clear();
    m_cjBefore.remove(planId);
    // A plan that came and went in this window leaves no trace.
    const QString added = QStringLiteral("new:") + planId + u',';
    // Example: "new:7," was logged when plan 7 was added here; deleting plan 7 removes that entry
    // and logs nothing.
    if (m_changeLog.contains(added))
        m_changeLog.remove(added);
    else
        logChange(QStringLiteral("old:") + planId);
    return true;
}

void TFrm_plan::apply()
{
    commitCurrent();
    // The shown plan's controls are committed into the model first, so submitShown saves them.
    submitShown(m_planId, m_row);
}

// Reads each remembered plan's stored collection rule after saving. Only plans that can still be
// read and whose rule still differs from the one they had are kept. Their ids are sorted before
// their waiting articles are dropped with the reason text.
void TFrm_plan::dropArticlesOfChangedPlans()
{
    QList<qint64> changed;
    for (auto it = m_cjBefore.cbegin(); it != m_cjBefore.cend(); ++it) {
        QVariant rule;
        if (ReadPlanCollectionRule(m_ctx.db, it.key().toLongLong(), &rule) && rule != it.value())
            changed << it.key().toLongLong(); // not gone, nor chosen back to the rule it had
    }
    std::sort(changed.begin(), changed.end());
    DropWaitingArticles(this, m_ctx.db, changed, QStringLiteral("方案的采集规则已更换"));
}

// Closing runs once: after m_finished is set, a repeated call goes straight to QDialog::done. On
// accept, a refused submit returns with m_finished still false, so the window stays open. Waiting
// articles are dropped only after a successful save. Any other result reverts the model's unsaved
// edits.
void TFrm_plan::done(int result)
{
    if (m_finished)
        return QDialog::done(result);
    if (result == QDialog::Accepted) {
        commitCurrent();
        if (!submitShown(m_planId, m_row))
            return; // the refusal was shown; the window stays with the edits
        dropArticlesOfChangedPlans();
    } else {
        m_model->revertAll(); // 放弃: none of the edits is written
    }
    m_finished = true;
    finishClosing();
    QDialog::done(result);
}

// Hides the picker popups and remembers the tree's selected plan as recplan. It then saves the
// shown plan, reloads the main window's tree when plans or groups changed, and saves the selected
// row. Finally it reads the base settings again and reopens the article grid, passing "0" when the
// run has no current plan.
void TFrm_plan::finishClosing()
{
    for (RulePicker* picker : m_pickers)
        picker->hidePopup();
    ProgramSettings& settings = *m_ctx.settings;
    const QString selected = m_tree->selectedRowId();
    if (!selected.isEmpty())
        settings.base.recplan = selected.toInt();

    // Saved before the main window reads the plans again, so it shows the new names.
    submitShown(m_planId, m_row);
    // The delay is copied into the run's interval only when the selected plan, the shown plan and
    // the run's current plan are all the same.
    if (m_ctx.run && !selected.isEmpty() && selected == m_ctx.run->currentPlanId && m_planId == selected)
        m_ctx.run->planInterval = m_plandelay->value();
    if ((!m_changeLog.isEmpty() || m_groupsChanged) && m_ctx.reloadPlanTree)
        m_ctx.reloadPlanTree();

    SaveLastSelectedRow(m_ctx.db, GroupKind::Plan, settings.base.recplan);
    LoadBaseSettings(m_ctx.db, settings);
    if (m_ctx.reopenWorkQuery) {
        const QString current = m_ctx.run ? m_ctx.run->currentPlanId : QString();
        m_ctx.reopenWorkQuery(current.isEmpty() ? QStringLiteral("0") : current);
    }
}

} // namespace mossgrove

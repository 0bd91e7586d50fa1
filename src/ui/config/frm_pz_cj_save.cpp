// The collection rule editor's behaviour: showing a rule, checking, saving, closing, and
// what the tree's and the login page's buttons open.
#include "base/clock.h"
#include "config/cjitemspage.h"
#include "config/cjpagespage.h"
#include "config/cjtidypage.h"
#include "config/frm_info.h"
#include "config/frm_io.h"
#include "config/frm_pz_cj.h"
#include "config/grouptree.h"
#include "config/loginbrowser.h"
#include "config/prompts.h"
#include "config/waitingarticles.h"
#include "config/wizard.h"
#include "engine/enginecontext.h"
#include "storage/database.h"
#include "storage/grouprows.h"
#include "storage/loaders.h"
#include "storage/rulerows.h"
#include "storage/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataWidgetMapper>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTabWidget>

namespace mossgrove {

namespace {

// The columns that decide which links the list stage finds. The articles waiting in a
// queue were found with them; every other column (cookies, delays, the article pages,
// names, ...) is read when an article is fetched, so waiting articles use its new value.
bool listColumn(const QString& name)
{
    static const char* const columns[] = {"Urllist", "RLlist",  "RLlisttitle", "Urlfile", "urlattr",
                                          "ljxzlw",  "len_t",   "lentl",       "sort",    "getall",
                                          "getnum",  "charset", "isurlencode"};
    for (const char* column : columns) {
        if (name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool TFrm_pz_cj::initialise()
{
    m_model->setTable(QStringLiteral("rule_c"));
    if (!m_model->select()) {
        Inform(this, QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
        return false;
    }
    bindColumns();

    connect(m_tree, &GroupTree::rowSelected, this, &TFrm_pz_cj::showRow);
    connect(m_tree, &GroupTree::aboutToReload, this, [this] {
        // The tree writes the pending edits before it reads the table again.
        commitCurrent();
        noteChangedRules();
        m_row.attach(m_model, -1);
    });
    connect(m_tree, &GroupTree::rowChanged, this, [this](const QString& id) {
        if (id == m_ruleId)
            m_name->setText(m_row.text("name"));
    });
    connect(m_tree, &GroupTree::rowDeleted, this, [this](const QString& id) {
        m_changedRules.remove(id);
        m_deletedRules.insert(id);
        if (id == m_ruleId) {
            m_ruleId.clear();
            m_row.attach(m_model, -1);
        }
    });
    m_tree->confirmRowDeletion = [this](const QString&) {
        return AskYesNo(this, QStringLiteral("是否要删除？"));
    };
    m_tree->load(QString::number(m_ctx.settings->base.reccj));
    return true;
}

QList<std::pair<const char*, QVariant>> TFrm_pz_cj::newRowDefaults() const
{
    // A range that real titles fit, the attributes that carry links and pictures, every
    // entry of the list taken, and the article page itself collecting the title and body,
    // so that a new rule only needs its patterns filled in to run.
    return {{"len_t", 1},
            {"lentl", 200},
            {"urlattr", QStringLiteral("href\r\nsrc")},
            {"getall", 1},
            {"pagesname", QStringLiteral("文章页")},
            {"pagesitem", QStringLiteral("<@文章页@>标题\r\n正文<@/文章页@>")}};
}

void TFrm_pz_cj::commitShownExtras(int /*row*/)
{
    // Neither pagination box ticked: no pagination.
    if (m_row.text("subpageflag").isEmpty())
        m_row.setText("subpageflag", QString::number(int(PaginationMode::None)));
}

void TFrm_pz_cj::showPaginationMode()
{
    const auto mode = PaginationMode(m_row.text("subpageflag").toInt());
    m_logicMode->setChecked(mode == PaginationMode::Logic);
    m_collectMode->setChecked(mode == PaginationMode::Collect);
    // An exclusive pair of radio buttons cannot show "neither": the count's pair is set here.
    const bool all = m_row.valid() && ReadBool(m_model->data(m_model->index(m_row.row(), column("getall"))));
    (all ? m_getall : m_getnum)->setChecked(true);
}

void TFrm_pz_cj::setPaginationMode(PaginationMode mode, bool on)
{
    if (m_showing || !m_row.valid())
        return;
    m_showing = true;
    if (on)
        (mode == PaginationMode::Logic ? m_collectMode : m_logicMode)->setChecked(false);
    m_showing = false;
    const auto current = PaginationMode(m_row.text("subpageflag").toInt());
    if (on && current != mode)
        m_row.setText("subpageflag", QString::number(int(mode)));
    else if (!on && current == mode)
        m_row.setText("subpageflag", QString::number(int(PaginationMode::None)));
    markChanged();
}

void TFrm_pz_cj::refreshPageNames()
{
    const QString current = m_fromPage->currentText();
    m_fromPage->blockSignals(true);
    m_fromPage->clear();
    m_fromPage->addItems(ListLines(m_row.text("pagesname")));
    m_fromPage->setCurrentText(m_row.valid() ? m_row.text("spfrompage") : current);
    m_fromPage->blockSignals(false);
}

void TFrm_pz_cj::runTest(const RuleTestCall& call)
{
    if (!m_row.valid())
        return;
    commitCurrent();
    if (!m_info) {
        m_info = new TFrm_info(this);
        m_info->setModal(false);
    }
    m_info->clear();
    m_info->show();
    m_info->raise();
    TRDataCj rule;
    FillCollectionRule(m_model->record(m_row.row()), rule, m_ctx.settings->base.istrimrule);
    rule.loaded = true;
    EngineContext ctx{m_ctx.db, *m_ctx.settings, m_testRun, SystemClock(), m_ctx.programFolder};
    call(ctx, rule, *m_info);
}

void TFrm_pz_cj::askLoginCookies()
{
    commitCurrent();
    if (const std::optional<QString> cookies = AskLoginCookies(this, m_row.text("URLlogin"))) {
        m_row.setText("lgcookies", *cookies);
        m_showing = true;
        m_mapper->revert(); // the field shows the column again
        m_showing = false;
    }
}

void TFrm_pz_cj::openRuleWizard()
{
    RuleWizardContext context;
    context.db = m_ctx.db;
    context.settings = m_ctx.settings;
    context.programFolder = m_ctx.programFolder;
    const int ruleId = RunRuleWizard(this, std::move(context));
    if (ruleId <= 0)
        return;
    // The rule was written beside the model: as when a rule is added in the tree, the
    // pending edits are saved first, then the table is read again and the rule shown.
    commitCurrent();
    noteChangedRules();
    m_row.attach(m_model, -1);
    if (submitChecked())
        m_model->select();
    m_tree->load(QString::number(ruleId));
}

void TFrm_pz_cj::exportRule()
{
    if (m_ruleId.isEmpty())
        return;
    commitCurrent();
    ShowRuleExport(this, m_ctx.db, RuleKind::Collection, m_model->record(m_row.row()));
}

void TFrm_pz_cj::importRule()
{
    const QString group = m_tree->selectedGroupId();
    if (group.isEmpty()) {
        Inform(this, QStringLiteral("请选择规则"));
        return;
    }
    // The import writes to the table and the model is read again: pending edits first.
    commitCurrent();
    noteChangedRules();
    if (!submitChecked())
        return;
    const std::optional<RuleImportResult> result =
        ImportRuleWithWindow(this, m_ctx.db, RuleKind::Collection, group.toInt());
    if (!result || result->status != RuleImportResult::Status::Imported)
        return;
    m_row.attach(m_model, -1);
    m_ruleId.clear();
    m_model->select();
    m_tree->load(QString::number(result->ruleId));
    m_tree->renameSelected();
}

bool TFrm_pz_cj::checkPages()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString id = m_model->data(m_model->index(row, column("id"))).toString();
        if (m_deletedRules.contains(id) || (id != m_ruleId && !m_changedRules.contains(id) && !rowDirty(row)))
            continue;
        if (!CollectionPagesValid(m_model->record(row))) {
            if (id != m_ruleId)
                m_tree->selectRow(id);
            Inform(this, QStringLiteral("采集页尚未设置或设置错误"));
            m_tabs->setCurrentIndex(PagesPage);
            return false;
        }
    }
    return true;
}

bool TFrm_pz_cj::checkFields()
{
    if (!m_row.valid())
        return true;
    const std::optional<CjFieldProblem> problem = CheckCollectionRuleFields(m_model->record(m_row.row()));
    if (!problem)
        return true;
    Inform(this, problem->message);
    m_tabs->setCurrentIndex(problem->page);
    if (QWidget* field = findChild<QWidget*>(problem->field)) {
        field->setFocus();
        if (auto* memo = qobject_cast<QPlainTextEdit*>(field); memo && problem->selStart >= 0) {
            QTextCursor cursor = memo->textCursor();
            cursor.setPosition(problem->selStart);
            cursor.setPosition(problem->selStart + problem->selLength, QTextCursor::KeepAnchor);
            memo->setTextCursor(cursor);
        }
    }
    return false;
}

bool TFrm_pz_cj::rowDirty(int row) const
{
    const QSqlRecord fields = m_model->record();
    for (int c = 0; c < fields.count(); ++c) {
        if (listColumn(fields.fieldName(c)) && m_model->isDirty(m_model->index(row, c)))
            return true;
    }
    return false;
}

void TFrm_pz_cj::noteChangedRules()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString id = m_model->data(m_model->index(row, column("id"))).toString();
        if (!m_deletedRules.contains(id) && rowDirty(row))
            m_changedRules.insert(id);
    }
}

bool TFrm_pz_cj::apply()
{
    commitCurrent();
    // The checks a rule passes before it is written.
    if (!checkFields())
        return false;
    noteChangedRules();
    if (!submitChecked())
        return false;
    // Saving reads the table again: the shown rule's row is found anew.
    m_row.attach(m_model, m_tree->modelRow(m_ruleId));
    if (m_row.valid()) {
        m_showing = true;
        m_mapper->setCurrentIndex(m_row.row());
        m_showing = false;
    }
    markSaved();
    return true;
}

void TFrm_pz_cj::accept()
{
    commitCurrent();
    if (!checkPages() || !apply())
        return;
    // Only now that the changed rules are written do their queues go.
    dropQueuesOfChangedRules();
    QDialog::accept();
}

void TFrm_pz_cj::dropQueuesOfChangedRules()
{
    // Articles found but not yet published were found by the old list settings: the plans
    // that use a changed rule may collect them again. Plans on other rules keep theirs.
    for (const QString& rule : std::as_const(m_changedRules)) {
        QString name;
        if (!ReadCollectionRuleName(m_ctx.db, rule.toLongLong(), &name))
            name = rule;
        DropWaitingArticles(this, m_ctx.db, PlansUsingCollectionRule(m_ctx.db, rule.toLongLong()),
                            QStringLiteral("采集规则[%1]的列表设置已修改").arg(name));
    }
    m_changedRules.clear();
}

void TFrm_pz_cj::finishClosing()
{
    ProgramSettings& settings = *m_ctx.settings;
    m_selectedOnClose = m_tree->selectedRowId();
    if (!m_selectedOnClose.isEmpty())
        settings.base.reccj = m_selectedOnClose.toInt();
    SaveLastSelectedRow(m_ctx.db, GroupKind::Cj, settings.base.reccj);
    if (m_ctx.reopenWorkQuery) {
        const QString current = m_ctx.currentPlanId ? m_ctx.currentPlanId() : QString();
        m_ctx.reopenWorkQuery(current.isEmpty() ? QStringLiteral("0") : current);
    }
}

} // namespace mossgrove

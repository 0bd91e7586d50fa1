// The rule wizard's last step: the rule's name, on request a plan with a publishing rule,
// and "完成".
#include "config/frm_pz_cj.h"
#include "config/prompts.h"
#include "config/widgets.h"
#include "config/wizard.h"
#include "storage/groups.h"
#include "storage/newplan.h"
#include "storage/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// The page's own title, the usual name of a site's list.
QString pageTitle(const QString& page)
{
    // Case-insensitive and across lines; the lazy match stops at the first closing title tag. The
    // capture is folded and cut to 60 characters, and the result is empty when the page has no
    // title.
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = title.match(page);
    return m.hasMatch() ? m.captured(1).simplified().left(60) : QString();
}

} // namespace

QWidget* RuleWizard::buildSavePanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_name = LineEdit(panel, QStringLiteral("wizardName"), 255);
    layout->addWidget(new QLabel(QStringLiteral("采集规则名称:"), panel));
    layout->addWidget(m_name);
    layout->addSpacing(12);
    m_makePlan = CheckBox(panel, QStringLiteral("wizardMakePlan"),
                          QStringLiteral("同时新建方案（中间规则：") + kDefaultIntermediateRuleName +
                              QStringLiteral("）"));
    layout->addWidget(m_makePlan);
    m_postRule = new QComboBox(panel);
    m_postRule->setObjectName(QStringLiteral("wizardPostRule"));
    // Starts disabled; the toggled connection below then enables it exactly while the plan box is
    // ticked.
    m_postRule->setEnabled(false);
    m_postRule->setMinimumWidth(240);
    layout->addLayout(Row({new QLabel(QStringLiteral("发布规则:"), panel), m_postRule}, true));
    layout->addWidget(Note(panel, QStringLiteral("完成后规则在采集配置中打开，可逐项测试和修改。"), true));
    layout->addStretch(1);
    connect(m_makePlan, &QCheckBox::toggled, m_postRule, &QWidget::setEnabled);
    return panel;
}

void RuleWizard::loadPublishingRules()
{
    // Only a blank name is filled in, so a name the person typed survives going back and forth
    // between steps; the page title comes first, then the list host.
    if (m_name->text().trimmed().isEmpty()) {
        QString name = pageTitle(m_listPage);
        if (name.isEmpty())
            name = QUrl(m_listUrl).host();
        m_name->setText(name);
    }
    // The chosen rule's id, kept so the same rule stays selected after the combo is rebuilt.
    const QVariant chosen = m_postRule->currentData();
    m_postRule->clear();
    for (const RowGroup& group : LoadRowGroups(m_ctx.db, GroupKind::Post)) {
        for (const GroupedRow& rule : group.rows)
            m_postRule->addItem(group.name + QStringLiteral(" / ") + rule.name, rule.id.toInt());
    }
    if (chosen.isValid())
        m_postRule->setCurrentIndex(qMax(0, m_postRule->findData(chosen)));
}

void RuleWizard::finish()
{
    // Validation runs in order: name form, name free among collection rules, then a publishing
    // rule when a plan is wanted; any failure keeps the dialog open.
    if (m_busy || m_step != SaveStep || !m_proposer)
        return;
    const QString name = m_name->text().trimmed();
    if (const QString problem = NameFormProblem(name); !problem.isEmpty()) {
        Inform(this, problem);
        m_name->setFocus();
        return;
    }
    if (RowNameTaken(m_ctx.db, GroupKind::Cj, name)) {
        Inform(this, QStringLiteral("采集规则“%1”已存在，请换一个名称").arg(name));
        m_name->setFocus();
        return;
    }
    const bool makePlan = m_makePlan->isChecked();
    // With an empty combo currentData is invalid and toInt gives 0, which the check below rejects.
    const int postRule = m_postRule->currentData().toInt();
    if (makePlan && postRule <= 0) {
        Inform(this, QStringLiteral("请选择发布规则"));
        return;
    }
    wizard::SaveRequest request;
    request.name = name;
    request.listUrl = m_listUrl;
    // A list whose rules held on its second page is collected from both pages.
    if (m_list.verifiedOnSecondPage && !m_secondUrl.isEmpty())
        request.listUrl += QStringLiteral("\r\n") + m_secondUrl;
    request.cookies = m_cookies->text().trimmed();
    request.list = m_list;
    request.article = m_article;
    const wizard::SaveResult saved = m_proposer->save(m_ctx.db, request);
    // A rule id of 0 or less means the save failed; the error is shown and the dialog stays open.
    if (saved.ruleId <= 0) {
        Inform(this, QStringLiteral("保存失败：") + saved.error);
        return;
    }
    m_savedRuleId = saved.ruleId;
    // A failed plan does not undo the saved rule, and planAdded is called only when the plan was
    // stored.
    if (makePlan) {
        const NewPlan plan = CreatePlanForRule(m_ctx.db, name, saved.ruleId, postRule);
        m_savedPlanId = plan.planId;
        // The rule is kept either way; the plan can be made in the plan editor.
        if (plan.planId <= 0)
            Inform(this, QStringLiteral("采集规则已保存，方案保存失败：") + plan.error);
        else if (m_ctx.planAdded)
            m_ctx.planAdded();
    }
    // Reached only after the rule is stored, so savedRuleId is set whenever the dialog is
    // accepted.
    accept();
}

void OpenRuleWizardThenEditor(QWidget* parent, const CollectionEditorContext& editor,
                              std::function<void()> planAdded)
{
    // The proposer stays null, so the wizard uses the installed one.
    RuleWizardContext context;
    context.planAdded = std::move(planAdded);
    context.db = editor.db;
    context.settings = editor.settings;
    context.programFolder = editor.programFolder;
    // The editor context is captured by value because this runs after the wizard has closed; the
    // saved id is written to the setting the editor reads for its selected rule before it opens.
    context.openRule = [parent, editor](int ruleId) {
        // The editor opens on the rule it selected last.
        editor.settings->base.reccj = ruleId;
        OpenCollectionRuleEditor(parent, editor);
    };
    RunRuleWizard(parent, std::move(context));
}

} // namespace mossgrove

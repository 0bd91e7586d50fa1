// The rule wizard's frame: the address row, the page beside the step's panel, the step
// buttons, and the engine fetch every step uses.
#include "config/wizard.h"

#include "base/clock.h"
#include "config/prompts.h"
#include "config/widgets.h"
#include "config/wizardcanvas.h"
#include "engine/collect/testpage.h"
#include "engine/enginecontext.h"
#include "storage/settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// Keeps the fetch's report; the last red line says why a fetch failed.
class FetchReport : public LogSink
{
public:
    // Every red line overwrites failure, so the last one stays; lines of other colours are
    // dropped.
    void line(Pane, const QString& text, LogColour colour) override
    {
        if (colour == LogColour::Red)
            failure = text;
    }
    QString failure;
};

QString stepTitle(RuleWizard::Step step)
{
    switch (step) {
    case RuleWizard::ListStep:
        return QStringLiteral("第一步：列表（在网页中单击漏选的条目加入，单击多选的条目排除）");
    case RuleWizard::ArticleStep:
        return QStringLiteral("第二步：数据项（选择数据项，再在网页中单击它的内容）");
    case RuleWizard::SaveStep:
        return QStringLiteral("第三步：保存规则");
    }
    // Reached only by a Step outside the three cases, and gives an empty title.
    return {};
}

} // namespace

RuleWizard::RuleWizard(RuleWizardContext context, QWidget* parent)
    : QDialog(parent), m_ctx(std::move(context))
{
    setObjectName(QStringLiteral("Frm_rulewizard"));
    setWindowTitle(QStringLiteral("新建规则向导"));
    // A proposer given in the context is used; otherwise the installed one is.
    m_proposer = m_ctx.proposer ? m_ctx.proposer : wizard::InstalledRuleProposer();

    auto* layout = new QVBoxLayout(this);
    buildTop(this, layout);

    auto* splitter = new QSplitter(this);
    splitter->setObjectName(QStringLiteral("wizardSplitter"));
    m_canvas = wizard::MakePageCanvas(splitter);
    m_panels = new QStackedWidget(splitter);
    m_panels->setObjectName(QStringLiteral("wizardPanels"));
    // Panels are added in Step order because goTo uses int(step) as the panel index.
    m_panels->addWidget(buildListPanel());
    m_panels->addWidget(buildArticlePanel());
    m_panels->addWidget(buildSavePanel());
    splitter->addWidget(m_canvas);
    splitter->addWidget(m_panels);
    // The page gets three parts of the spare width and the panel two, starting from 680 and 520
    // pixels.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({680, 520});
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("wizardProgress"));
    m_progress->setMaximumWidth(160);
    m_progress->setTextVisible(false);
    // The bar only shows while busy; setBusy toggles it.
    m_progress->hide();
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("wizardStatus"));
    // Plain text, so page text or failure messages with markup show as written.
    m_status->setTextFormat(Qt::PlainText);
    m_back = PushButton(this, QStringLiteral("wizardBack"), QStringLiteral("上一步"));
    m_next = PushButton(this, QStringLiteral("wizardNext"), QStringLiteral("下一步"));
    m_finish = PushButton(this, QStringLiteral("wizardFinish"), QStringLiteral("完成"));
    m_cancel = PushButton(this, QStringLiteral("wizardCancel"), QStringLiteral("取消"));
    // Auto-default is off, so Enter in the address field runs analyse without also pressing one of
    // these.
    for (QPushButton* b : {m_back, m_next, m_finish, m_cancel})
        b->setAutoDefault(false);
    bottom->addWidget(m_progress);
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_back);
    bottom->addWidget(m_next);
    bottom->addWidget(m_finish);
    bottom->addWidget(m_cancel);
    layout->addLayout(bottom);

    // goTo ignores a step before ListStep, so Back on the first step does nothing.
    connect(m_back, &QPushButton::clicked, this, [this] { goTo(Step(int(m_step) - 1)); });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // Leaving the list step needs prepareSamples to succeed; on failure the wizard stays put.
        if (m_step == ListStep && !prepareSamples())
            return;
        goTo(Step(int(m_step) + 1));
    });
    connect(m_finish, &QPushButton::clicked, this, &RuleWizard::finish);
    connect(m_cancel, &QPushButton::clicked, this, &RuleWizard::reject);
    connect(m_canvas, &wizard::PageCanvas::linkClicked, this, &RuleWizard::onLinkClicked);
    connect(m_canvas, &wizard::PageCanvas::elementClicked, this, &RuleWizard::onElementClicked);

    // The first goTo sets the title, the panel and the button states before the window shows.
    goTo(ListStep);
    resize(1200, 760);
}

RuleWizard::~RuleWizard() = default;

void RuleWizard::buildTop(QWidget* owner, QVBoxLayout* layout)
{
    m_stepTitle = new QLabel(owner);
    m_stepTitle->setObjectName(QStringLiteral("wizardStepTitle"));
    QFont bold = m_stepTitle->font();
    bold.setBold(true);
    m_stepTitle->setFont(bold);
    layout->addWidget(m_stepTitle);

    m_url = LineEdit(owner, QStringLiteral("wizardUrl"));
    m_url->setPlaceholderText(QStringLiteral("http://"));
    m_analyse = PushButton(owner, QStringLiteral("wizardAnalyse"), QStringLiteral("分析"));
    m_analyse->setAutoDefault(false);
    m_cookies = LineEdit(owner, QStringLiteral("wizardCookies"));
    m_cookies->setPlaceholderText(QStringLiteral("需要登录的网站：先登录获取Cookies"));
    m_login = PushButton(owner, QStringLiteral("wizardLogin"), QStringLiteral("登录获取Cookies"));
    m_login->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("列表网址:"), owner));
    row->addWidget(m_url, 3);
    row->addWidget(m_analyse);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("Cookies:"), owner));
    row->addWidget(m_cookies, 2);
    row->addWidget(m_login);
    layout->addLayout(row);

    connect(m_analyse, &QPushButton::clicked, this, &RuleWizard::analyse);
    connect(m_url, &QLineEdit::returnPressed, this, &RuleWizard::analyse);
    connect(m_login, &QPushButton::clicked, this, &RuleWizard::askLoginCookies);
}

void RuleWizard::goTo(Step step)
{
    if (step < ListStep || step > SaveStep)
        return;
    m_step = step;
    m_panels->setCurrentIndex(int(step));
    m_stepTitle->setText(stepTitle(step));
    // The list page is redrawn only when an analysis has loaded one, and its found links are
    // marked again.
    if (step == ListStep && !m_listPage.isEmpty()) {
        m_canvas->showPage(m_listPage, m_listUrl);
        m_canvas->markLinks(m_list.links);
    } else if (step == ArticleStep) {
        showSample(m_sampleIndex);
    } else if (step == SaveStep) {
        loadPublishingRules();
    }
    updateButtons();
}

void RuleWizard::updateButtons()
{
    // While busy, every control here except Cancel (then shown as 停止) is disabled.
    const bool idle = !m_busy;
    m_url->setEnabled(idle);
    m_cookies->setEnabled(idle);
    m_analyse->setEnabled(idle && m_step == ListStep);
    m_login->setEnabled(idle && m_step == ListStep);
    m_panels->setEnabled(idle);
    m_back->setEnabled(idle && m_step != ListStep);
    // Next also needs at least one found link.
    m_next->setEnabled(idle && m_step != SaveStep && !m_list.links.isEmpty());
    m_finish->setEnabled(idle && m_step == SaveStep);
    m_cancel->setText(m_busy ? QStringLiteral("停止") : QStringLiteral("取消"));
}

void RuleWizard::setBusy(bool busy, const QString& status)
{
    m_busy = busy;
    if (busy)
        m_stopped = false;
    m_status->setText(status);
    m_progress->setVisible(busy);
    if (busy)
        m_progress->setRange(0, 0);
    updateButtons();
}

void RuleWizard::reject()
{
    // While a page is being fetched, 停止 (and Escape, and the close box) stops the fetch;
    // the window stays, with what it had before.
    if (m_busy) {
        // m_run is the run state the fetch works under (it goes into EngineContext in fetch), so
        // setting stop here reaches the fetch in progress.
        m_run.stop = true;
        // m_stopped keeps fetch from reporting the stopped fetch as a failure.
        m_stopped = true;
        return;
    }
    // An analysed page and its clicks are work the person would have to redo: closing
    // before 完成 asks first.
    if (!m_listPage.isEmpty() && m_savedRuleId == 0 &&
        !AskYesNo(this, QStringLiteral("分析结果尚未保存为规则，关闭向导将丢弃它们。确定关闭吗？")))
        return;
    QDialog::reject();
}

std::optional<RuleWizard::Fetched> RuleWizard::fetch(const QString& url, bool tell)
{
    // The rule the fetch runs under: the defaults a new rule gets, the page's own
    // character set, and the person's login cookies.
    TRDataCj rule;
    rule.loaded = true;
    rule.urlattr = QStringLiteral("href\r\nsrc");
    rule.ljxzlw = QStringLiteral("mailto:\r\njavascript:");
    rule.isurlencode = true;
    // Only the cookies vary with the person's input; the other fields are fixed defaults.
    rule.lgcookies = m_cookies->text().trimmed();
    FetchReport report;
    // The shared m_run is what lets reject stop this fetch.
    EngineContext ctx{m_ctx.db, *m_ctx.settings, m_run, SystemClock(), m_ctx.programFolder};
    const std::optional<TestPage> page = FetchTestPage(ctx, rule, url, report);
    if (page)
        return Fetched{page->url, page->source};
    // No message when the caller asked for none or when the person stopped the fetch.
    if (tell && !m_stopped) {
        QString why = report.failure;
        // Any ">>" is removed from the reported line before it is shown.
        why.remove(QStringLiteral(">>"));
        // With no red line, the failed URL is named instead.
        Inform(this, why.isEmpty() ? QStringLiteral("访问网页失败：") + url : why);
    }
    return std::nullopt;
}

int RunRuleWizard(QWidget* parent, RuleWizardContext context)
{
    // Copied first, because the context is moved into the window.
    std::function<void(int)> openRule = context.openRule;
    int ruleId = 0;
    {
        RuleWizard window(std::move(context), parent);
        if (window.exec() == QDialog::Accepted)
            ruleId = window.savedRuleId();
    }
    // The rule is opened only when one was saved and a callback was given.
    if (ruleId > 0 && openRule)
        openRule(ruleId);
    return ruleId;
}

} // namespace mossgrove

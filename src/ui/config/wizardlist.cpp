// The rule wizard's list step: the list page with the proposed entries outlined, the
// proposed list rules and their entries beside it, and the correction by clicks.
#include "config/loginbrowser.h"
#include "config/prompts.h"
#include "config/widgets.h"
#include "config/wizard.h"
#include "config/wizardcanvas.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

QPlainTextEdit* ruleView(QWidget* parent, const QString& name, int lines)
{
    QPlainTextEdit* view = Memo(parent, name, lines);
    view->setReadOnly(true);
    // The entries below take the height; a longer rule scrolls.
    view->setMaximumHeight(view->minimumHeight());
    return view;
}

QString candidateCaption(int index, const wizard::ListProposal& p)
{
    QString caption = QStringLiteral("%1. ").arg(index + 1) +
                      (p.description.isEmpty() ? QStringLiteral("%1条").arg(p.links.size()) : p.description);
    if (p.verifiedOnSecondPage)
        caption += QStringLiteral("（第二页验证通过）");
    return caption;
}

// The same link as written in the source or once resolved against the page.
bool sameLink(const QString& link, const QString& href, const QString& absolute, const QUrl& base)
{
    if (link.isEmpty())
        return false;
    if (link == href || link == absolute)
        return true;
    return !absolute.isEmpty() && base.resolved(QUrl(link)).toString() == absolute;
}

} // namespace

QWidget* RuleWizard::buildListPanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_candidateBox = new QComboBox(panel);
    m_candidateBox->setObjectName(QStringLiteral("wizardCandidates"));
    layout->addWidget(new QLabel(QStringLiteral("找到的列表（按可信度排列）:"), panel));
    layout->addWidget(m_candidateBox);
    m_rlList = ruleView(panel, QStringLiteral("wizardRLlist"), 3);
    m_rlTitle = ruleView(panel, QStringLiteral("wizardRLlisttitle"), 3);
    m_urlFile = ruleView(panel, QStringLiteral("wizardUrlfile"), 1);
    layout->addWidget(new QLabel(QStringLiteral("列表区域规则:"), panel));
    layout->addWidget(m_rlList);
    layout->addWidget(new QLabel(QStringLiteral("列表分析规则:"), panel));
    layout->addWidget(m_rlTitle);
    layout->addWidget(new QLabel(QStringLiteral("文章网址合成:"), panel));
    layout->addWidget(m_urlFile);
    m_listSummary = Note(panel, QString(), true);
    m_listSummary->setObjectName(QStringLiteral("wizardListSummary"));
    m_listSummary->setTextFormat(Qt::PlainText);
    layout->addWidget(m_listSummary);
    m_entries = new QTreeWidget(panel);
    m_entries->setObjectName(QStringLiteral("wizardEntries"));
    m_entries->setHeaderLabels({QStringLiteral("标题"), QStringLiteral("网址")});
    m_entries->setRootIsDecorated(false);
    m_entries->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(m_entries, 1);

    connect(m_candidateBox, &QComboBox::activated, this, &RuleWizard::chooseCandidate);
    return panel;
}

void RuleWizard::askLoginCookies()
{
    if (const std::optional<QString> cookies = AskLoginCookies(this, m_url->text()))
        fillCookies(*cookies, m_url->text());
}

void RuleWizard::fillCookies(const QString& cookies, const QString& url)
{
    m_cookies->setText(cookies);
    m_cookiesFilled = m_cookies->text();
    m_cookiesHost = QUrl::fromUserInput(url).host();
}

void RuleWizard::analyse()
{
    if (m_busy)
        return;
    const QString url = m_url->text().trimmed();
    if (url.isEmpty() || url == QLatin1String("http://")) {
        Inform(this, QStringLiteral("请填写列表网址"));
        return;
    }
    if (!m_proposer) {
        Inform(this, QStringLiteral("规则分析不可用"));
        return;
    }
    // A site the person logged in to in the login browser is fetched with that login. The
    // cookies filled in for one site never go to another: they give way to the new site's
    // (cookies the person typed stay as they are).
    const bool filled = !m_cookies->text().isEmpty() && m_cookies->text() == m_cookiesFilled;
    if (m_cookies->text().trimmed().isEmpty() || (filled && QUrl::fromUserInput(url).host() != m_cookiesHost))
        fillCookies(m_canvas->cookiesFor(url), url);
    setBusy(true, QStringLiteral("正在获取列表页……"));
    const std::optional<Fetched> page = fetch(url);
    if (!page) {
        setBusy(false);
        return;
    }
    m_status->setText(QStringLiteral("正在分析列表……"));
    m_candidates = m_proposer->proposeLists(page->page, page->url);
    m_listUrl = page->url;
    m_listPage = page->page;
    m_secondUrl.clear();
    m_secondPage.clear();
    // The list's second page, when it has one, checks every proposal again: a rule that
    // only fits the first page fails on the next.
    if (!m_candidates.empty() && !m_stopped) {
        const QString next = m_proposer->nextListPage(m_listPage, m_listUrl);
        if (!next.isEmpty()) {
            m_status->setText(QStringLiteral("正在获取列表第二页……"));
            if (const std::optional<Fetched> second = fetch(next, false)) {
                m_secondUrl = next;
                m_secondPage = second->page;
            }
        }
        verify(m_candidates);
    }
    // A new page starts over: its samples and item rules come from its own list.
    m_samples.clear();
    m_samplesOf.clear();
    m_article = {};
    m_sampleIndex = 0;
    m_candidateBox->clear();
    for (size_t i = 0; i < m_candidates.size(); ++i)
        m_candidateBox->addItem(candidateCaption(int(i), m_candidates[i]));
    setBusy(false);
    m_canvas->showPage(m_listPage, m_listUrl);
    if (m_candidates.empty()) {
        m_list = {};
        m_mustHave.clear();
        m_mustNot.clear();
        showList();
        Inform(this, QStringLiteral("未找到文章列表，请在网页中单击列表中的文章链接"));
        return;
    }
    chooseCandidate(0);
}

void RuleWizard::chooseCandidate(int index)
{
    if (index < 0 || size_t(index) >= m_candidates.size())
        return;
    // A candidate chosen again starts without the clicks made on another.
    for (size_t i = 0; i < m_candidates.size(); ++i)
        m_candidateBox->setItemText(int(i), candidateCaption(int(i), m_candidates[i]));
    m_candidateBox->setCurrentIndex(index);
    m_list = m_candidates[size_t(index)];
    m_mustHave.clear();
    m_mustNot.clear();
    showList();
}

bool RuleWizard::listed(const QString& href, const QString& absolute) const
{
    const QUrl base(m_listUrl);
    for (const QString& link : m_list.links) {
        if (sameLink(link, href, absolute, base))
            return true;
    }
    return false;
}

void RuleWizard::verify(std::vector<wizard::ListProposal>& proposals)
{
    if (!m_secondPage.isEmpty())
        m_proposer->verifyOnSecondPage(proposals, m_secondPage, m_secondUrl);
}

void RuleWizard::onLinkClicked(const QString& href, const QString& absolute)
{
    if (m_busy || m_step != ListStep || m_listPage.isEmpty() || !m_proposer)
        return;
    // The link as the source writes it is what the rule has to match.
    const QString link = href.isEmpty() ? absolute : href;
    if (link.isEmpty())
        return;
    // A click turns an entry over: a collected one is left out from now on, a missed one
    // is taken in; clicking it again undoes that.
    if (listed(href, absolute)) {
        m_mustHave.removeAll(link);
        if (!m_mustNot.contains(link))
            m_mustNot << link;
    } else {
        m_mustNot.removeAll(link);
        if (!m_mustHave.contains(link))
            m_mustHave << link;
    }
    setBusy(true, QStringLiteral("正在重新分析列表……"));
    std::vector<wizard::ListProposal> corrected{
        m_proposer->correctList(m_listPage, m_listUrl, m_mustHave, m_mustNot)};
    verify(corrected);
    m_list = corrected.front();
    const int current = m_candidateBox->currentIndex();
    if (current >= 0 && size_t(current) < m_candidates.size())
        m_candidateBox->setItemText(current,
                                    candidateCaption(current, m_candidates[size_t(current)]) +
                                        QStringLiteral(" → 按单击更正：%1条").arg(m_list.links.size()));
    setBusy(false);
    showList();
}

void RuleWizard::showList()
{
    m_rlList->setPlainText(m_list.list);
    m_rlTitle->setPlainText(m_list.listTitle);
    m_urlFile->setPlainText(m_list.urlFile);
    m_entries->clear();
    for (qsizetype i = 0; i < m_list.links.size(); ++i) {
        const QString title = i < m_list.titles.size() ? m_list.titles.at(i) : QString();
        auto* item = new QTreeWidgetItem(m_entries, {title, m_list.links.at(i)});
        item->setToolTip(0, title);
        item->setToolTip(1, m_list.links.at(i));
    }

    // The rule was derived again after clicks: say plainly where it still disagrees.
    const QUrl base(m_listUrl);
    int unmet = 0;
    for (const QString& link : m_mustHave)
        unmet += listed(link, base.resolved(QUrl(link)).toString()) ? 0 : 1;
    for (const QString& link : m_mustNot)
        unmet += listed(link, base.resolved(QUrl(link)).toString()) ? 1 : 0;
    QString summary = QStringLiteral("共找到 %1 条").arg(m_list.links.size());
    // No rule could follow the clicks: the proposal says why.
    if (m_list.links.isEmpty() && !m_list.description.isEmpty())
        summary += QStringLiteral("：") + m_list.description;
    if (m_list.verifiedOnSecondPage)
        summary += QStringLiteral("，已在第二页验证");
    else if (!m_secondPage.isEmpty())
        summary += QStringLiteral("，第二页验证未通过");
    if (unmet > 0)
        summary += QStringLiteral("；有 %1 处单击未能体现在规则中").arg(unmet);
    m_listSummary->setText(summary);
    const bool bad = unmet > 0 || m_list.links.isEmpty();
    m_listSummary->setStyleSheet(bad ? QStringLiteral("color: #c62828;") : QString());

    if (m_step == ListStep && !m_listPage.isEmpty())
        m_canvas->markLinks(m_list.links);
    updateButtons();
}

} // namespace mossgrove

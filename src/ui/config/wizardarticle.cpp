// The rule wizard's article step: sample articles of the list, one shown with its data
// items outlined, the proposed item rules beside it, and the correction by a click.
#include "config/prompts.h"
#include "config/widgets.h"
#include "config/wizard.h"
#include "config/wizardcanvas.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace mossgrove {

namespace {

// At most this many distinct article addresses are fetched as samples, taken in the list's order.
constexpr int kSamples = 3;

// The items offered for a click before any proposal; showItems appends the names of proposed items
// that are not among them. Built once, on first call.
const QStringList& itemNames()
{
    static const QStringList names{QStringLiteral("标题"), QStringLiteral("正文"), QStringLiteral("时间"),
                                   QStringLiteral("作者")};
    return names;
}

// One-based for the person: index 0 gives "样本1: " followed by the address.
QString sampleCaption(int index, const QString& url)
{
    return QStringLiteral("样本%1: %2").arg(index + 1).arg(url);
}

} // namespace

QWidget* RuleWizard::buildArticlePanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_sampleBox = new QComboBox(panel);
    m_sampleBox->setObjectName(QStringLiteral("wizardSample"));
    layout->addWidget(new QLabel(QStringLiteral("样本文章:"), panel));
    layout->addWidget(m_sampleBox);
    m_itemBox = new QComboBox(panel);
    m_itemBox->setObjectName(QStringLiteral("wizardItem"));
    m_itemBox->addItems(itemNames());
    layout->addLayout(Row({new QLabel(QStringLiteral("单击网页内容设为:"), panel), m_itemBox}, true));
    m_items = new QTreeWidget(panel);
    m_items->setObjectName(QStringLiteral("wizardItems"));
    m_items->setHeaderLabels({QStringLiteral("数据项"), QStringLiteral("规则"), QStringLiteral("本页取值")});
    m_items->setRootIsDecorated(false);
    m_items->setWordWrap(true);
    // The rule column can be dragged wider while the value column takes the rest of the width.
    m_items->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_items->header()->setStretchLastSection(true);
    m_items->setColumnWidth(0, 50);
    m_items->setColumnWidth(1, 300);
    layout->addWidget(m_items, 1);
    m_articleSummary = Note(panel, QString(), true);
    m_articleSummary->setObjectName(QStringLiteral("wizardArticleSummary"));
    m_articleSummary->setTextFormat(Qt::PlainText); // rules are markup
    layout->addWidget(m_articleSummary);

    // activated is emitted only for the person's choice, not for the setCurrentIndex in
    // showSample, so that call does not come back here.
    connect(m_sampleBox, &QComboBox::activated, this, &RuleWizard::showSample);
    // Choosing an item in the table also chooses it for the next click.
    connect(m_items, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Null when the table has no current item, as after it is cleared.
        if (item)
            m_itemBox->setCurrentText(item->text(0));
    });
    return panel;
}

// Returns true once samples and an item proposal are ready, false when there are no links, no
// proposer, the fetch was stopped or no sample could be fetched.
bool RuleWizard::prepareSamples()
{
    QStringList urls;
    const QUrl base(m_listUrl);
    for (const QString& link : m_list.links) {
        // Duplicates are skipped after resolution, so two spellings of one address use up a single
        // sample.
        if (urls.size() == kSamples)
            break;
        // The proposal's links are the article addresses the list analysis composed.
        const QString url = base.resolved(QUrl(link)).toString();
        if (!urls.contains(url))
            urls << url;
    }
    // The same entries as last time: their samples and any corrections stay.
    if (!m_samples.empty() && urls == m_samplesOf)
        return true;
    // On this failure the previous samples and item rules are left as they were.
    if (urls.isEmpty() || !m_proposer)
        return false;

    std::vector<wizard::SamplePage> samples;
    setBusy(true);
    m_progress->setRange(0, int(urls.size()));
    // Checked before each fetch, so a stop takes effect at the next sample.
    for (qsizetype i = 0; i < urls.size() && !m_stopped; ++i) {
        m_progress->setValue(int(i));
        m_status->setText(QStringLiteral("正在获取样本文章 %1/%2……").arg(i + 1).arg(urls.size()));
        // A sample that cannot be fetched is left out; the others still make a proposal.
        if (const std::optional<Fetched> page = fetch(urls.at(i), false))
            samples.push_back({page->url, page->page});
    }
    // Nothing of the earlier state is replaced here; the message is skipped when the person
    // stopped the fetch themselves.
    if (m_stopped || samples.empty()) {
        setBusy(false);
        if (!m_stopped)
            Inform(this, QStringLiteral("未能获取样本文章"));
        return false;
    }
    m_status->setText(QStringLiteral("正在分析数据项……"));
    // A range of 0 to 0 makes the bar a busy indicator while the proposal runs.
    m_progress->setRange(0, 0);
    // Each item's values follow the order of these samples, which showItems relies on through
    // m_sampleIndex.
    m_article = m_proposer->proposeItems(samples);
    m_samples = std::move(samples);
    // Stored only after a successful proposal, so the next call compares its addresses against
    // samples that really exist.
    m_samplesOf = urls;
    m_sampleIndex = 0;
    // Only the list of samples is refilled; showSample puts a page on the canvas.
    m_sampleBox->clear();
    for (size_t i = 0; i < m_samples.size(); ++i)
        m_sampleBox->addItem(sampleCaption(int(i), m_samples[i].url));
    setBusy(false);
    return true;
}

void RuleWizard::showSample(int index)
{
    // An index outside the samples, such as -1 from an empty combo, is ignored.
    if (index < 0 || size_t(index) >= m_samples.size())
        return;
    m_sampleIndex = index;
    m_sampleBox->setCurrentIndex(index);
    m_canvas->showPage(m_samples[size_t(index)].page, m_samples[size_t(index)].url);
    showItems();
}

void RuleWizard::showItems()
{
    // Kept so the item chosen for the next click survives the rebuild of the table.
    const QString current = m_itemBox->currentText();
    m_items->clear();
    QList<wizard::TextMark> marks;
    for (const wizard::ItemProposal& item : m_article.items) {
        // An item holding fewer values than there are samples shows an empty value for this sample
        // and gets no outline.
        const QString value = m_sampleIndex < item.values.size()
                                  ? wizard::VisibleText(item.values.at(m_sampleIndex))
                                  : QString();
        // Automatic items show the marker text instead of a rule.
        const QString rule = item.automatic ? QStringLiteral("<%auto%>") : item.rule;
        // The cell holds at most 200 characters; the tooltips carry the full rule and up to 2000
        // characters of the value.
        auto* row = new QTreeWidgetItem(m_items, {item.name, rule, value.left(200)});
        row->setToolTip(1, rule);
        row->setToolTip(2, value.left(2000));
        if (!value.isEmpty())
            marks.append({item.name, value});
        if (m_itemBox->findText(item.name) < 0)
            m_itemBox->addItem(item.name);
    }
    m_itemBox->setCurrentText(current);
    QString summary = QStringLiteral("数据分页：");
    // Blank or white-space-only pagination counts as none.
    if (m_article.pagination.trimmed().isEmpty())
        summary += QStringLiteral("无");
    else
        summary += m_article.pagination.simplified() + QStringLiteral("  链接：") +
                   m_article.paginationLinks.simplified();
    m_articleSummary->setText(summary);
    // The table is filled on any step, but the canvas is outlined only on the article step.
    if (m_step == ArticleStep)
        m_canvas->markTexts(marks);
}

void RuleWizard::onElementClicked(const QString& text)
{
    // Clicks are ignored while busy, off the article step, without samples or without a proposer.
    if (m_busy || m_step != ArticleStep || m_samples.empty() || !m_proposer)
        return;
    // Folded the same way as VisibleText folds values, so the final containment check compares
    // like with like.
    const QString clicked = text.simplified();
    if (clicked.isEmpty())
        return;
    const QString name = m_itemBox->currentText();
    setBusy(true, QStringLiteral("正在重新分析“%1”……").arg(name));
    // The item named in the combo is derived again from what was clicked on the current sample.
    wizard::ItemProposal corrected = m_proposer->correctItem(m_samples, name, m_sampleIndex, clicked);
    setBusy(false);
    // Keeping the combo's name lets the replacement below, and later corrections, find this item
    // by name.
    if (corrected.name.isEmpty())
        corrected.name = name;
    auto same = [&name](const wizard::ItemProposal& p) { return p.name == name; };
    // An item of the same name is replaced; otherwise the corrected one is appended.
    auto found = std::find_if(m_article.items.begin(), m_article.items.end(), same);
    if (found != m_article.items.end())
        *found = corrected;
    else
        m_article.items.push_back(corrected);
    showItems();
    // Say so when the derived rule still does not give what was clicked on this page.
    const QString value = m_sampleIndex < corrected.values.size()
                              ? wizard::VisibleText(corrected.values.at(m_sampleIndex))
                              : QString();
    // A substring test: a click on "Hello" counts as met when the value is "Hello world".
    if (!value.contains(clicked))
        m_status->setText(QStringLiteral("“%1”的新规则未取到所单击的内容").arg(name));
}

} // namespace mossgrove

/*
 * Builds the unpublished-article list on top of ArticleListWindow. Three state radio buttons, a
 * plan combo, a result-code combo and a sensitivity box form the filter row. Every change to any
 * of them runs applyFilter, which swaps the list's filter and enables only the row actions that
 * fit the chosen state. The five action buttons hand their row action, deletion or clearing to the
 * inherited list methods.
 */
#include "config/frm_list.h"

#include "storage/outcome.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace mossgrove {

namespace {

// The values equal the radio button ids assigned in the constructor loop, in the order of the
// states array.
enum State
{
    All,
    Pending,
    Processed
};

} // namespace

TFrm_list::TFrm_list(QSqlDatabase db, std::function<void()> onClosed, QWidget* parent)
    : ArticleListWindow(std::move(db),
                        {ArticleListModel::Number, ArticleListModel::Title, ArticleListModel::Link,
                         ArticleListModel::Sensitive, ArticleListModel::Error, ArticleListModel::Processed},
                        std::move(onClosed), parent),
      m_state(new QButtonGroup(this)), m_plan(new QComboBox(this)), m_error(new QComboBox(this)),
      m_sensitive(new QCheckBox(QStringLiteral("敏感文章"), this))
{
    setObjectName(QStringLiteral("Frm_list"));
    setWindowTitle(QStringLiteral("未发布文章列表"));

    const std::pair<const char*, QString> states[] = {{"Rb_all", QStringLiteral("全部")},
                                                      {"Rb_pending", QStringLiteral("待处理")},
                                                      {"Rb_processed", QStringLiteral("已处理")}};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(states[i].second, this);
        radio->setObjectName(QLatin1String(states[i].first));
        m_state->addButton(radio, i);
        filterRow()->addWidget(radio);
    }
    // Starting on "全部" means checkedId is always one of the three ids.
    m_state->button(All)->setChecked(true);

    m_plan->setObjectName(QStringLiteral("Cb_plan"));
    fillPlans(m_plan);
    m_error->setObjectName(QStringLiteral("Cb_error"));
    // A null data value stands for no result-code filter. Every other item carries its index in
    // ArticleOutcomeTexts as its code, so the second item has code 0.
    m_error->addItem(QStringLiteral("全部"), QVariant());
    const QStringList outcomes = ArticleOutcomeTexts();
    for (int code = 0; code < outcomes.size(); ++code)
        m_error->addItem(outcomes.at(code), code);
    m_sensitive->setObjectName(QStringLiteral("Chk_sensitive"));
    filterRow()->addSpacing(12);
    filterRow()->addWidget(new QLabel(QStringLiteral("所属方案"), this));
    filterRow()->addWidget(m_plan, 1);
    filterRow()->addWidget(new QLabel(QStringLiteral("错误类型"), this));
    filterRow()->addWidget(m_error, 1);
    filterRow()->addWidget(m_sensitive);

    m_markDone = addAction(QStringLiteral("标记处理"), "Btn_markdone");
    QPushButton* markPosted = addAction(QStringLiteral("标记已发"), "Btn_markposted");
    m_collectAgain = addAction(QStringLiteral("重新采集"), "Btn_again");
    QPushButton* remove = addAction(QStringLiteral("删除选中"), "Btn_delete");
    QPushButton* clear = addAction(QStringLiteral("清空列表"), "Btn_clear");
    connect(m_markDone, &QPushButton::clicked, this,
            [this] { updateSelected(ListRowAction::MarkProcessed); });
    connect(markPosted, &QPushButton::clicked, this, [this] { updateSelected(ListRowAction::MarkPosted); });
    connect(m_collectAgain, &QPushButton::clicked, this,
            [this] { updateSelected(ListRowAction::CollectAgain); });
    connect(remove, &QPushButton::clicked, this, &TFrm_list::deleteSelected);
    connect(clear, &QPushButton::clicked, this,
            [this] { clearList(false, QStringLiteral("您确定要清空所有的未发布文章记录？")); });

    connect(m_state, &QButtonGroup::idClicked, this, &TFrm_list::applyFilter);
    connect(m_plan, &QComboBox::currentIndexChanged, this, &TFrm_list::applyFilter);
    connect(m_error, &QComboBox::currentIndexChanged, this, &TFrm_list::applyFilter);
    connect(m_sensitive, &QCheckBox::toggled, this, &TFrm_list::applyFilter);
    // Run once, so the list and the button states match the initial choices before any signal
    // fires.
    applyFilter();
}

void TFrm_list::applyFilter()
{
    const int state = m_state->checkedId();
    // Any id other than Pending or Processed, which here means All, shows every state.
    const ListState shown = state == Pending     ? ListState::Pending
                            : state == Processed ? ListState::Processed
                                                 : ListState::Any;
    // With All both buttons are enabled; Pending disables collecting again, and Processed disables
    // marking done.
    m_markDone->setEnabled(state != Processed);
    m_collectAgain->setEnabled(state != Pending);
    // The combos' current data are passed through unchanged, so the "全部" items reach
    // UnpublishedArticles as null QVariants.
    setFilter(
        UnpublishedArticles(shown, m_plan->currentData(), m_error->currentData(), m_sensitive->isChecked()));
}

} // namespace mossgrove

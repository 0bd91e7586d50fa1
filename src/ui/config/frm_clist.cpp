/*
 * Window listing published articles, built on ArticleListWindow with number, title, link and
 * post-time columns. It adds a filter row with a plan chooser, a date range and title words. Each
 * filter handler replaces the list's filter with a query built from those controls. Three actions
 * work on the list: mark the selected articles for republishing, delete the selected ones, and
 * clear the list after a confirmation.
 */
#include "config/frm_clist.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mossgrove {

TFrm_clist::TFrm_clist(QSqlDatabase db, std::function<void()> onClosed, QWidget* parent)
    : ArticleListWindow(std::move(db),
                        {ArticleListModel::Number, ArticleListModel::Title, ArticleListModel::Link,
                         ArticleListModel::PostTime},
                        std::move(onClosed), parent),
      m_plan(new QComboBox(this)), m_from(new QDateTimeEdit(this)), m_to(new QDateTimeEdit(this)),
      m_words(new QLineEdit(this))
{
    setObjectName(QStringLiteral("Frm_clist"));
    setWindowTitle(QStringLiteral("已发布文章列表"));

    m_plan->setObjectName(QStringLiteral("Cb_plan"));
    fillPlans(m_plan);
    m_from->setObjectName(QStringLiteral("Dt_from"));
    m_to->setObjectName(QStringLiteral("Dt_to"));
    const QDateTime now = QDateTime::currentDateTime();
    // The range starts at 00:00:01 today and ends now. browseDays uses only the dates, so the
    // times shown do not narrow the result.
    m_from->setDateTime(QDateTime(now.date(), QTime(0, 0, 1)));
    m_to->setDateTime(now);
    for (QDateTimeEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    m_words->setObjectName(QStringLiteral("Edt_title"));
    auto* browse = new QPushButton(QStringLiteral("浏览"), this);
    browse->setObjectName(QStringLiteral("Btn_browse"));
    // Neither button becomes the default one; Enter in the words field reaches findTitle through
    // returnPressed.
    browse->setAutoDefault(false);
    auto* find = new QPushButton(QStringLiteral("查找"), this);
    find->setObjectName(QStringLiteral("Btn_find"));
    find->setAutoDefault(false);

    filterRow()->addWidget(new QLabel(QStringLiteral("所属方案"), this));
    filterRow()->addWidget(m_plan, 1);
    filterRow()->addSpacing(8);
    filterRow()->addWidget(new QLabel(QStringLiteral("从"), this));
    filterRow()->addWidget(m_from);
    filterRow()->addWidget(new QLabel(QStringLiteral("到"), this));
    filterRow()->addWidget(m_to);
    filterRow()->addWidget(browse);
    filterRow()->addSpacing(8);
    filterRow()->addWidget(new QLabel(QStringLiteral("标题关键词"), this));
    filterRow()->addWidget(m_words, 1);
    filterRow()->addWidget(find);

    QPushButton* repost = addAction(QStringLiteral("标记重发"), "Btn_repost");
    QPushButton* remove = addAction(QStringLiteral("删除选中"), "Btn_delete");
    QPushButton* clear = addAction(QStringLiteral("清空列表"), "Btn_clear");
    connect(repost, &QPushButton::clicked, this, [this] { updateSelected(ListRowAction::PublishAgain); });
    connect(remove, &QPushButton::clicked, this, &TFrm_clist::deleteSelected);
    connect(clear, &QPushButton::clicked, this,
            [this] { clearList(true, QStringLiteral("您确定要清空所有的已发布文章记录？")); });

    // A new plan refilters at once; the dates and the title words apply only through their
    // buttons.
    connect(m_plan, &QComboBox::currentIndexChanged, this, &TFrm_clist::choosePlan);
    connect(browse, &QPushButton::clicked, this, &TFrm_clist::browseDays);
    connect(find, &QPushButton::clicked, this, &TFrm_clist::findTitle);
    connect(m_words, &QLineEdit::returnPressed, this, &TFrm_clist::findTitle);
    // The first filter is built with an empty plan value, before the person chooses one.
    setFilter(PublishedArticles(QVariant()));
}

void TFrm_clist::choosePlan()
{
    // currentData is the value fillPlans stored with the chosen entry.
    setFilter(PublishedArticles(m_plan->currentData()));
}

void TFrm_clist::browseDays()
{
    // Whole days at both ends: an article published at any time on the first or the last
    // day is included.
    setFilter(PublishedBetween(m_plan->currentData(), m_from->date(), m_to->date()));
}

void TFrm_clist::findTitle()
{
    // The words are found literally (no pattern characters), ignoring ASCII letter case.
    setFilter(PublishedWithTitle(m_db, m_words->text()), true);
}

} // namespace mossgrove

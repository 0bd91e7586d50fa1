#include "config/frm_clist.h"

#include "storage/dialect.h"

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
    m_from->setDateTime(QDateTime(now.date(), QTime(0, 0, 1)));
    m_to->setDateTime(now);
    for (QDateTimeEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    m_words->setObjectName(QStringLiteral("Edt_title"));
    auto* browse = new QPushButton(QStringLiteral("浏览"), this);
    browse->setObjectName(QStringLiteral("Btn_browse"));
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
    connect(repost, &QPushButton::clicked, this,
            [this] { updateSelected(QStringLiteral("postflag=0, actionflag=0")); });
    connect(remove, &QPushButton::clicked, this, &TFrm_clist::deleteSelected);
    connect(clear, &QPushButton::clicked, this,
            [this] { clearList(true, QStringLiteral("您确定要清空所有的已发布文章记录？")); });

    connect(m_plan, &QComboBox::currentIndexChanged, this, &TFrm_clist::choosePlan);
    connect(browse, &QPushButton::clicked, this, &TFrm_clist::browseDays);
    connect(find, &QPushButton::clicked, this, &TFrm_clist::findTitle);
    connect(m_words, &QLineEdit::returnPressed, this, &TFrm_clist::findTitle);
    setFilter(QStringLiteral(" WHERE postflag=1 "), {});
}

void TFrm_clist::choosePlan()
{
    const QVariant plan = m_plan->currentData();
    if (!plan.isValid()) {
        setFilter(QStringLiteral(" WHERE postflag=1 "), {});
        return;
    }
    setFilter(QStringLiteral(" WHERE postflag=1 AND planid=:planid "), {{QStringLiteral(":planid"), plan}});
}

void TFrm_clist::browseDays()
{
    // Whole days at both ends: an article published at any time on the first or the last
    // day is included. posttime is stored as "yyyy-MM-dd HH:mm:ss".
    QString clause = QStringLiteral(" WHERE postflag=1");
    QVariantMap values;
    if (const QVariant plan = m_plan->currentData(); plan.isValid()) {
        clause += QStringLiteral(" AND planid=:planid");
        values.insert(QStringLiteral(":planid"), plan);
    }
    clause += QStringLiteral(" AND date(posttime)>=:fromday AND date(posttime)<=:today ");
    values.insert(QStringLiteral(":fromday"), m_from->date().toString(Qt::ISODate));
    values.insert(QStringLiteral(":today"), m_to->date().toString(Qt::ISODate));
    setFilter(clause, values);
}

void TFrm_clist::findTitle()
{
    // The words are found literally (no pattern characters), ignoring ASCII letter case.
    const QString words = m_words->text();
    if (words.isEmpty()) {
        setFilter(QStringLiteral(" WHERE postflag=1 "), {}, true);
        return;
    }
    const QString found = SqlDialect::of(m_db).containsExpression(QStringLiteral("lower(title)"),
                                                                  QStringLiteral("lower(:words)"));
    setFilter(QStringLiteral(" WHERE postflag=1 AND %1>0 ").arg(found), {{QStringLiteral(":words"), words}},
              true);
}

} // namespace mossgrove

#pragma once

#include "config/articlelistwindow.h"

class QComboBox;
class QDateTimeEdit;
class QLineEdit;

namespace mossgrove {

// "已发布文章列表": the published articles, filtered by plan, by publishing day or by
// words in the title, with re-publishing and deletion.
class TFrm_clist : public ArticleListWindow
{
    Q_OBJECT
public:
    TFrm_clist(QSqlDatabase db, std::function<void()> onClosed = {}, QWidget* parent = nullptr);

private:
    void choosePlan();
    void browseDays();
    void findTitle();

    QComboBox* m_plan;
    QDateTimeEdit* m_from;
    QDateTimeEdit* m_to;
    QLineEdit* m_words;
};

} // namespace mossgrove

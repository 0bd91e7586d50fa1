#pragma once

#include "config/articlelistwindow.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace mossgrove {

// "未发布文章列表": the articles not on the target site, filtered by processing state,
// plan, result code and sensitivity, with the buttons that change their flags.
class TFrm_list : public ArticleListWindow
{
    Q_OBJECT
public:
    TFrm_list(QSqlDatabase db, std::function<void()> onClosed = {}, QWidget* parent = nullptr);

private:
    void applyFilter();

    QButtonGroup* m_state;
    QComboBox* m_plan;
    QComboBox* m_error;
    QCheckBox* m_sensitive;
    QPushButton* m_markDone = nullptr;
    QPushButton* m_collectAgain = nullptr;
};

} // namespace mossgrove

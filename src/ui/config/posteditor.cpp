/*
 * Sets up the publishing parameter editor on top of TagEditorBase: a header text and three toolbar
 * buttons, each opening an input prompt and inserting a label of its kind. checkMarkup supplies
 * the check of the edited text.
 */
#include "config/posteditor.h"

#include "rules/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace mossgrove {

Tfrm_posteditor::Tfrm_posteditor(const QString& text, QWidget* parent) : TagEditorBase(text, parent)
{
    setObjectName(QStringLiteral("Tfrm_posteditor"));
    m_header->setText(QStringLiteral("请在下栏输入参数值，点击工具栏按钮可以插入对应功能标记"));
    connect(addButton("Btn_data", QStringLiteral("数据项"),
                      QStringLiteral("插入采集规则数据项标记<[数据项名称]>")),
            &QToolButton::clicked, this,
            [this] { insertLabel(1, QStringLiteral("请填写采集规则数据项名称："), QStringLiteral("data")); });
    connect(addButton("Btn_random", QStringLiteral("随机"), RandomLabelHint()), &QToolButton::clicked, this,
            [this] { insertLabel(2, QStringLiteral("请填写随机选取范围："), QStringLiteral("random")); });
    connect(addButton("Btn_time", QStringLiteral("时间"),
                      HintText("时间标记，插入系统当前时间\r\r格式为：<[time=格式字符串]>")),
            &QToolButton::clicked, this,
            [this] { insertLabel(5, QStringLiteral("请设置时间格式："), QStringLiteral("time")); });
    // The stretch after the last button keeps the buttons packed to the left.
    m_buttons->addStretch();
}

std::optional<QString> Tfrm_posteditor::Edit(QWidget* parent, const QString& text)
{
    Tfrm_posteditor editor(text, parent);
    if (editor.exec() != QDialog::Accepted)
        return std::nullopt;
    return editor.text();
}

QString Tfrm_posteditor::checkMarkup(const QString& text, TPosMsg& problem) const
{
    // CheckLabelUsage fills problem; a pos above 0 marks a misused label and turns into the error
    // text, while 0 or below gives an empty text, meaning no error.
    problem = CheckLabelUsage(text, 2);
    return problem.pos > 0 ? QStringLiteral("标记使用错误，请修改") : QString();
}

} // namespace mossgrove

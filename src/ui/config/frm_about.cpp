/*
 * Builds the about dialog: the program icon at the top left beside a column holding the bold
 * caption, the version and a wrapped description, with a single 确定 button that accepts.
 */
#include "config/frm_about.h"

#include "base/product.h"
#include "main/appicon.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mossgrove {

TFrm_about::TFrm_about(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_about"));
    setWindowTitle(QStringLiteral("关于 ") + ProductName());

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(48, 48));
    // The caption is HTML-escaped before it goes inside the bold tags, so any markup characters in
    // it show literally.
    auto* name = new QLabel(QStringLiteral("<b>%1</b>").arg(ProductCaption().toHtmlEscaped()), this);
    name->setObjectName(QStringLiteral("Lname"));
    // The build's full number, which the caption's version abbreviates.
    auto* version = new QLabel(QStringLiteral("版本 ") + QStringLiteral(MOSSGROVE_VERSION), this);
    version->setObjectName(QStringLiteral("Lversion"));
    auto* text = new QLabel(QStringLiteral("按采集规则读取来源网站的文章，经中间规则过滤、改写，"
                                           "再按发布规则发布到目标网站；方案可手动或定时运行。"),
                            this);
    text->setWordWrap(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addWidget(text);
    auto* top = new QHBoxLayout;
    // Aligned to the top so the icon stays beside the name when the description wraps to more
    // lines.
    top->addWidget(icon, 0, Qt::AlignTop);
    // Stretch 1 gives the text column all extra width.
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Btn_ok"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

} // namespace mossgrove

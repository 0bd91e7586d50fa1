#include "config/frm_info.h"

#include "main/logpane.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mossgrove {

TFrm_info::TFrm_info(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFrm_info"));
    setWindowTitle(QStringLiteral("信息窗"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("下栏显示步进式采集规则测试结果"), this);
    header->setObjectName(QStringLiteral("Lbl_header"));
    layout->addWidget(header);
    // Page sources are long lines: no wrapping, as in the main window's code panes.
    m_pane = new LogPane(QStringLiteral("Memo_info"), false, false, this);
    m_pane->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_pane, 1);
    // A button of its own, not only the title bar's box: the window sits over an editor
    // whose own buttons a person must not reach for by mistake.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("Btn_close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(760, 520);
}

void TFrm_info::line(Pane, const QString& text, LogColour colour)
{
    const Rgb rgb = ColourRgb(colour);
    m_pane->appendLine(text, QColor(rgb.r, rgb.g, rgb.b));
}

void TFrm_info::clear()
{
    m_pane->clearPane();
}

} // namespace mossgrove

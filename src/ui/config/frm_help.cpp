#include "config/frm_help.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

QPointer<TFrm_help> g_help;

constexpr Qt::WindowFlags kHelpFlags = Qt::Tool | Qt::WindowStaysOnTopHint;

} // namespace

TFrm_help::TFrm_help(QWidget* parent) : QWidget(parent, kHelpFlags)
{
    setObjectName(QStringLiteral("TFrm_help"));
    setWindowTitle(QStringLiteral("Help"));
    // Closed, it is made afresh at the corner the next time help is asked for.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(400, 300);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("L_title"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setWordWrap(true);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("M_help"));
    m_text->setReadOnly(true);

    // A button of its own: the window is a tool window, whose title bar is small or
    // missing on some desktops.
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("Btn_close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
}

void TFrm_help::setHelp(const QString& title, const QString& text)
{
    m_title->setText(title);
    m_text->setPlainText(text);
}

QString TFrm_help::title() const
{
    return m_title->text();
}

QString TFrm_help::text() const
{
    return m_text->toPlainText();
}

void ShowHelp(const QString& title, const QString& text)
{
    // The editors are modal: a window outside the modal one would take no input, so the
    // help window belongs to whichever modal window asks for it.
    QWidget* owner = QApplication::activeModalWidget();
    const bool created = !g_help;
    if (created) {
        g_help = new TFrm_help(owner);
    } else if (g_help->parentWidget() != owner) {
        const QPoint at = g_help->pos();
        g_help->setParent(owner, kHelpFlags);
        g_help->move(at);
    }
    g_help->setHelp(title, text);
    g_help->show();
    // The frame is known once the window is shown.
    if (created) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            g_help->move(area.right() - g_help->frameGeometry().width() + 1, area.top());
        }
    }
    g_help->raise();
    g_help->activateWindow();
}

TFrm_help* HelpWindow()
{
    return g_help;
}

} // namespace mossgrove

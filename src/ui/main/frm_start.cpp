/*
 * Builds the start-up splash, a white bordered line of text centred on the primary screen, and the
 * StartupView that forwards start-up status, warnings and waits to it.
 */
#include "main/frm_start.h"

#include "base/messagepump.h"
#include "base/product.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

namespace mossgrove {

TFrm_start::TFrm_start(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Frm_start"));
    setFixedSize(344, 55);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet(QStringLiteral("QFrame { border: 1px solid #7a96b4; background: white; }"));
    m_panel = new QLabel(QStringLiteral("Mossgrove 正在启动......"), frame);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setAlignment(Qt::AlignCenter);
    m_panel->setStyleSheet(QStringLiteral("QLabel { border: none; }"));
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(4, 4, 4, 4);
    inner->addWidget(m_panel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // With no primary screen the window keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// repaint draws the label at once rather than on the next pass of the event loop, so the new line
// shows even while start-up work keeps the loop busy.
void TFrm_start::setPanelText(const QString& text)
{
    m_panel->setText(text);
    m_panel->repaint();
}

QString TFrm_start::panelText() const
{
    return m_panel->text();
}

void SplashStartupView::setStatus(const QString& panelText)
{
    m_splash.setPanelText(panelText);
}

void SplashStartupView::showMessage(const QString& message)
{
    // The box is parented to the splash so it shows over it, and the call returns only when the
    // box is closed.
    QMessageBox::warning(&m_splash, ProductCaption(), message);
}

void SplashStartupView::wait(int ms)
{
    WaitWithMessages(ms);
}

} // namespace mossgrove

/*
 * Shows the built-in manual in one QTextBrowser window, tracked by a QPointer. The window deletes
 * itself on close, which nulls the pointer, so ShowManual then makes a new one. Clicked links go
 * to follow(): qrc targets load in the browser, and any other scheme is passed to
 * QDesktopServices. When a modal window blocks the manual, it reparents itself under the active
 * modal widget once the event is over. It watches that widget's Hide event and then moves back
 * under its previous parent, keeping its geometry and visibility across each move.
 */
#include "manual/manualwindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// A QPointer becomes null when the self-deleting window is destroyed, so ShowManual and
// ManualWindow never see a dangling window.
QPointer<TFrm_manual> g_manual;

const QString kContents = QStringLiteral("index.html");

} // namespace

QUrl ManualPageUrl(const QString& page)
{
    // An empty name gives qrc:/manual/index.html; "rules.html#content" gives
    // qrc:/manual/rules.html#content.
    return QUrl(QStringLiteral("qrc:/manual/") + (page.isEmpty() ? kContents : page));
}

TFrm_manual::TFrm_manual(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TFrm_manual"));
    setWindowTitle(QStringLiteral("帮助中心 - 使用手册"));
    // Closed, it is made afresh the next time; nothing in it is worth keeping.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(860, 640);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("TB_manual"));
    // Links are followed here, so pages outside the manual are handed to the system.
    m_browser->setOpenLinks(false);
    // Relative names such as images in a page are looked up under the manual's resource folder.
    m_browser->setSearchPaths({QStringLiteral(":/manual")});
    connect(m_browser, &QTextBrowser::anchorClicked, this, &TFrm_manual::follow);

    auto* contents = new QPushButton(QStringLiteral("目录"), this);
    contents->setObjectName(QStringLiteral("Btn_contents"));
    connect(contents, &QPushButton::clicked, this, [this] { showPage(kContents); });
    m_back = new QPushButton(QStringLiteral("后退"), this);
    m_back->setObjectName(QStringLiteral("Btn_back"));
    m_back->setEnabled(false);
    connect(m_back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    // The back and forward buttons follow the browser's history state, so each is enabled only
    // when there is a page to go to.
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QPushButton::setEnabled);
    m_forward = new QPushButton(QStringLiteral("前进"), this);
    m_forward->setObjectName(QStringLiteral("Btn_forward"));
    m_forward->setEnabled(false);
    connect(m_forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QPushButton::setEnabled);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("Btn_close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);
}

void TFrm_manual::showPage(const QString& page)
{
    // A full qrc: address is used as it is; anything else, a #fragment included, is placed under
    // qrc:/manual/.
    const QUrl url = page.startsWith(QLatin1String("qrc:")) ? QUrl(page) : ManualPageUrl(page);
    m_browser->setSource(url);
}

bool TFrm_manual::event(QEvent* event)
{
    // Not during the event: changing the parent re-creates the native window.
    if (event->type() == QEvent::WindowBlocked)
        QTimer::singleShot(0, this, &TFrm_manual::joinModalWindow);
    return QWidget::event(event);
}

void TFrm_manual::joinModalWindow()
{
    QWidget* modal = QApplication::activeModalWidget();
    // Nothing is done without a modal window, when the modal window is this one, when the manual
    // is already under it, or when the manual is hidden.
    if (!modal || modal == this || parentWidget() == modal || !isVisible())
        return;
    // m_home is recorded only on the first move. When one modal window follows another, the manual
    // still returns to its first parent, and the earlier modal window is no longer watched.
    if (!m_modal)
        m_home = parentWidget();
    else
        m_modal->removeEventFilter(this);
    m_modal = modal;
    modal->installEventFilter(this);
    moveUnder(modal);
}

bool TFrm_manual::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_modal && event->type() == QEvent::Hide) {
        m_modal->removeEventFilter(this);
        m_modal = nullptr;
        // At once: the modal window may be destroyed as soon as it is hidden.
        moveUnder(m_home);
    }
    return QWidget::eventFilter(watched, event);
}

void TFrm_manual::moveUnder(QWidget* parent)
{
    const QRect at = geometry();
    const bool shown = isVisible();
    // setParent hides the widget, so its geometry and visibility are saved before and restored
    // after. Passing windowFlags() keeps Qt::Window, so the manual stays a window of its own.
    setParent(parent, windowFlags());
    setGeometry(at);
    if (shown)
        show();
}

void TFrm_manual::follow(const QUrl& url)
{
    // A relative link is resolved against the page now shown, so "a.html" from qrc:/manual/b.html
    // becomes qrc:/manual/a.html.
    const QUrl target = m_browser->source().resolved(url);
    if (target.scheme() == QLatin1String("qrc")) {
        m_browser->setSource(target);
        return;
    }
    QDesktopServices::openUrl(target);
}

// Each call loads the given page into the window and brings it forward, even when the window
// already exists.
TFrm_manual* ShowManual(QWidget* parent, const QString& page)
{
    if (!g_manual)
        g_manual = new TFrm_manual(parent);
    g_manual->showPage(page);
    g_manual->show();
    g_manual->raise();
    g_manual->activateWindow();
    return g_manual;
}

TFrm_manual* ManualWindow()
{
    return g_manual;
}

} // namespace mossgrove

/*
 * Builds the information area as tabs: a built-in welcome page, then five LogPane tabs, the last
 * of which sits in a page with an export button laid over it. pane() maps a Pane value to its
 * widget, so a log sink can send lines to the right tab. showWorkLogOnce and showWorkLog share the
 * m_workLogShown flag, so the first run moves off the welcome page only once. An event filter on
 * the result page moves the button whenever that page is resized or shown. Clicking the button
 * writes the result pane's text through ExportResultCode and reports the path with resultExported.
 */
#include "main/infotabs.h"

#include "main/logpane.h"
#include "main/resultexport.h"
#include "manual/manualwindow.h"

#include <QDesktopServices>
#include <QEvent>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

InfoTabs::InfoTabs(const QString& programFolder, QWidget* parent)
    : QTabWidget(parent), m_folder(programFolder)
{
    setObjectName(QStringLiteral("Pageinfo"));
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);

    m_welcome = new QTextBrowser(this);
    m_welcome->setObjectName(QStringLiteral("Webinfo"));
    m_welcome->setFrameShape(QFrame::NoFrame);
    m_welcome->setContextMenuPolicy(Qt::NoContextMenu);
    m_welcome->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page is built in: it shows on a fresh folder, and nothing on the network may
    // hold up the start. Its links open the manual rather than browse here.
    m_welcome->setOpenLinks(false);
    m_welcome->setSource(ManualPageUrl(QStringLiteral("welcome.html")));
    connect(m_welcome, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // Relative hrefs resolve against the welcome page's own source, so "other.html" becomes
        // its sibling. A qrc target opens in the manual window; anything else goes to the system's
        // default handler.
        const QUrl target = m_welcome->source().resolved(url);
        if (target.scheme() == QLatin1String("qrc"))
            ShowManual(window(), target.toString());
        else
            QDesktopServices::openUrl(target);
    });

    // The two flags are word wrap and editable. Only the info pane wraps, and only the source pane
    // can be edited, which also makes it the only pane with undo.
    m_info = new LogPane(QStringLiteral("Info"), true, false, this);
    m_code = new LogPane(QStringLiteral("codeview"), false, true, this);
    m_analysis = new LogPane(QStringLiteral("codeview_fx"), false, false, this);
    m_post = new LogPane(QStringLiteral("codeview_post"), false, false, this);
    m_result = new LogPane(QStringLiteral("codeview_result"), false, false, this);

    addTab(m_welcome, QStringLiteral("欢迎"));
    addTab(m_info, QStringLiteral("工作记录"));
    addTab(m_code, QStringLiteral("采集源码"));
    addTab(m_analysis, QStringLiteral("分析数据"));
    addTab(m_post, QStringLiteral("发送代码"));
    // makeResultPage must run after m_result exists, because it puts that pane into its own
    // layout.
    addTab(makeResultPage(), QStringLiteral("返回信息"));
}

QWidget* InfoTabs::makeResultPage()
{
    m_resultPage = new QWidget(this);
    auto* layout = new QVBoxLayout(m_resultPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_result);

    // The button is a child of the page but is not in its layout. It therefore floats over the
    // pane and is placed by hand in placeExportButton.
    m_export = new QToolButton(m_resultPage);
    m_export->setObjectName(QStringLiteral("btn_re2web"));
    m_export->setText(QStringLiteral("浏览器"));
    // A light panel, so the button reads as one over the pane's text.
    m_export->setStyleSheet(QStringLiteral("QToolButton { background: #eef5ee; border: 1px solid #c5d9c5; "
                                           "border-radius: 3px; padding: 3px 6px; color: #2e7d32; }"
                                           "QToolButton:hover { border: 2px outset #8fb98f; }"
                                           "QToolButton:pressed { border-style: inset; }"));
    m_export->setToolTip(
        QStringLiteral("在默认浏览器中显示返回信息；\n当返回信息内容为较多HTML代码时，此功能有助于阅读。"));
    m_export->setCursor(Qt::PointingHandCursor);
    connect(m_export, &QToolButton::clicked, this, &InfoTabs::exportResult);
    // Without this filter the button would stay at the page's origin whatever size the page takes.
    m_resultPage->installEventFilter(this);
    return m_resultPage;
}

bool InfoTabs::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_resultPage && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeExportButton();
    // Events are only watched here, never consumed.
    return QTabWidget::eventFilter(watched, event);
}

void InfoTabs::placeExportButton()
{
    // The button is sized first so that width() fits its text before the position is worked out.
    // The vertical position centres it: a 300-pixel page and a 24-pixel button give y = 138.
    m_export->adjustSize();
    // Its right edge stays clear of the pane's scroll bar: 26 pixels in, which puts a
    // button of the usual width 66 pixels from the right.
    m_export->move(m_resultPage->width() - 26 - m_export->width(),
                   (m_resultPage->height() - m_export->height()) / 2);
    m_export->raise();
}

void InfoTabs::exportResult()
{
    emit resultExported(ExportResultCode(m_result->toPlainText(), m_folder));
}

LogPane* InfoTabs::pane(Pane pane) const
{
    switch (pane) {
    case Pane::Info:
        return m_info;
    case Pane::Code:
        return m_code;
    case Pane::Analysis:
        return m_analysis;
    case Pane::Post:
        return m_post;
    case Pane::Result:
        return m_result;
    }
    // Reached only for a value outside the five enumerators.
    return nullptr;
}

void InfoTabs::showWorkLogOnce()
{
    if (m_workLogShown)
        return;
    m_workLogShown = true;
    // Only the welcome page is left. If the user already chose another tab on the first run, that
    // tab stays.
    if (currentWidget() == m_welcome)
        setCurrentWidget(m_info);
}

void InfoTabs::showWorkLog()
{
    // Setting the flag here turns any later showWorkLogOnce into a no-op.
    m_workLogShown = true;
    setCurrentWidget(m_info);
}

void InfoTabs::clearCodePanes()
{
    // The result pane is not cleared, so its content carries across stages.
    m_code->clearPane();
    m_analysis->clearPane();
    m_post->clearPane();
}

} // namespace mossgrove

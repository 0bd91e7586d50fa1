#pragma once

#include "config/wizardcanvas.h"

#include <QList>
#include <QNetworkCookie>

class QWebEngineView;

namespace mossgrove::wizard {

class CanvasPage;

// The rule wizard's page in the embedded browser, on the login browser's profile so a
// site the person logged in to shows as it does for them. The page's own scripts do not
// run: what shows is what the rules see. The wizard's script outlines the entries and
// reports clicks through the console, tagged with a token of this canvas.
class WebPageCanvas : public PageCanvas
{
    Q_OBJECT
public:
    explicit WebPageCanvas(QWidget* parent = nullptr);
    ~WebPageCanvas() override;

    void showPage(const QString& html, const QString& url) override;
    void markLinks(const QStringList& hrefs) override;
    void markTexts(const QList<TextMark>& marks) override;
    QString cookiesFor(const QString& url) const override;

    QWebEngineView* view() const { return m_view; }
    // The page has loaded and the marks of the last call are applied.
    bool ready() const { return m_loaded && !m_applying; }

private:
    void apply();
    void onConsoleMessage(const QString& message);

    QWebEngineView* m_view;
    CanvasPage* m_page;
    QString m_token;
    bool m_loaded = false;
    bool m_applying = false;
    QString m_mode; // "links", "texts" or empty
    QStringList m_links;
    QList<TextMark> m_marks;
    QList<QNetworkCookie> m_jar;
};

// Installs the browser canvas for the wizard.
void InstallWebPageCanvas();

} // namespace mossgrove::wizard

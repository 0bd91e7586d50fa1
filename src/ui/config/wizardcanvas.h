#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace mossgrove::wizard {

// A text of the shown page to outline, and the data item it belongs to (which picks the
// colour).
struct TextMark
{
    QString item;
    QString text;
};

// Where the rule wizard shows a fetched page. The program shows it in the embedded
// browser; the wizard only needs these calls, so its logic runs without a browser.
// Clicks in the page never navigate: they come back as linkClicked (list step) or
// elementClicked (article step).
class PageCanvas : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Shows the page's source as if it came from url (relative addresses resolve there).
    virtual void showPage(const QString& html, const QString& url) = 0;
    // List step: outlines the links whose href (as written or resolved) is one of these;
    // a click on a link reports it.
    virtual void markLinks(const QStringList& hrefs) = 0;
    // Article step: outlines the elements holding these texts; a click on any element
    // reports its text.
    virtual void markTexts(const QList<TextMark>& marks) = 0;
    // The cookies the person's login browser holds for url ("name=value; ..."), empty
    // when it holds none.
    virtual QString cookiesFor(const QString& /*url*/) const { return {}; }

    // What the page's click listener calls: href as written in the source, and resolved.
    void reportLink(const QString& href, const QString& absolute) { emit linkClicked(href, absolute); }
    void reportElement(const QString& text) { emit elementClicked(text); }

signals:
    void linkClicked(const QString& href, const QString& absolute);
    void elementClicked(const QString& text);
};

using PageCanvasFactory = std::function<PageCanvas*(QWidget* parent)>;

// The browser lives in a library of its own: the windowed program installs its canvas at
// start. Without one the page's source is shown as text and clicks are not available.
void InstallPageCanvasFactory(PageCanvasFactory factory);
PageCanvas* MakePageCanvas(QWidget* parent);

// The plain text of an item's value, as the page shows it: tags dropped, entities and
// runs of white space folded. The canvas finds the element by it.
QString VisibleText(const QString& html);

} // namespace mossgrove::wizard

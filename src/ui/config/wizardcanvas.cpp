/*
 * Picks the widget the wizard draws fetched pages on: the factory installed at start when there is
 * one, otherwise a read-only plain-text view of the page source that ignores every mark and never
 * reports a click. VisibleText turns an item's value into the text a page shows, so the canvas can
 * find the element holding it.
 */
#include "config/wizardcanvas.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace mossgrove::wizard {

namespace {

// A function-local static, so the factory exists on first use whether InstallPageCanvasFactory or
// MakePageCanvas runs first.
PageCanvasFactory& installed()
{
    static PageCanvasFactory factory;
    return factory;
}

// Without a browser the person still sees what was fetched, as source text.
class SourceCanvas : public PageCanvas
{
public:
    explicit SourceCanvas(QWidget* parent) : PageCanvas(parent), m_view(new QPlainTextEdit(this))
    {
        setObjectName(QStringLiteral("wizardCanvas"));
        m_view->setReadOnly(true);
        m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
    }
    void showPage(const QString& html, const QString&) override { m_view->setPlainText(html); }
    void markLinks(const QStringList&) override {}
    void markTexts(const QList<TextMark>&) override {}

private:
    QPlainTextEdit* m_view;
};

} // namespace

void InstallPageCanvasFactory(PageCanvasFactory factory)
{
    installed() = std::move(factory);
}

PageCanvas* MakePageCanvas(QWidget* parent)
{
    // An empty std::function tests false, so without an installed factory the source view is used.
    if (installed())
        return installed()(parent);
    return new SourceCanvas(parent);
}

QString VisibleText(const QString& html)
{
    // The lazy match with the backreference ends each block at the first closing tag of the same
    // name, so "<style>a</style>b" leaves "b". Removing these blocks first keeps their code out of
    // the plain text.
    static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    QString text = html;
    text.remove(hidden);
    text = QTextDocumentFragment::fromHtml(text).toPlainText();
    return text.simplified();
}

} // namespace mossgrove::wizard

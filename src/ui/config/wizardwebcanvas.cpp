/*
 * Shows a fetched page in an embedded browser with its scripts stripped and switched off, then
 * runs the wizard's own script to outline links or item texts and to turn clicks into reports.
 * showPage starts a load that CanvasPage keeps to that one page, and loadFinished sets m_loaded
 * and calls apply. apply also runs on every markLinks or markTexts call, so marks asked for during
 * a load are applied when it ends. Clicks come back as console messages prefixed with the canvas's
 * random token, and onConsoleMessage keeps only those.
 */
#include "config/wizardwebcanvas.h"

#include "config/frm_webview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace mossgrove::wizard {

namespace {

// Outlines the entries (links mode) or the items' elements (texts mode), and once per
// document installs the click listener: a click never follows the link; it is reported
// on the console behind the canvas's token.
const char* const kScript = R"JS(
(function (token, mode, links, marks) {
  var doc = document;
  if (!doc.getElementById('mg-wizard-style')) {
    var style = doc.createElement('style');
    style.id = 'mg-wizard-style';
    style.textContent =
      '.mg-hit{outline:3px solid #e53935 !important;outline-offset:1px;' +
      'background-color:rgba(255,235,59,.45) !important}' +
      '.mg-mark{outline:3px solid var(--mg-colour) !important;outline-offset:2px}' +
      '.mg-mark::before{content:attr(data-mg-item);background:var(--mg-colour);color:#fff;' +
      'font:12px sans-serif;padding:0 4px;margin-right:4px}';
    (doc.head || doc.documentElement).appendChild(style);
  }
  window.mgMode = mode;
  if (!window.mgListening) {
    window.mgListening = true;
    var report = function (o) { console.log(token + JSON.stringify(o)); };
    doc.addEventListener('click', function (e) {
      e.preventDefault();
      e.stopPropagation();
      var t = e.target;
      if (t && t.nodeType !== 1) t = t.parentElement;
      if (!t) return;
      if (window.mgMode === 'links') {
        var a = t.closest('a');
        if (a) report({kind: 'link', href: a.getAttribute('href') || '', abs: a.href || ''});
      } else if (window.mgMode === 'texts') {
        report({kind: 'element', text: t.innerText || t.textContent || ''});
      }
    }, true);
    doc.addEventListener('submit', function (e) { e.preventDefault(); }, true);
  }
  doc.querySelectorAll('.mg-hit').forEach(function (el) { el.classList.remove('mg-hit'); });
  doc.querySelectorAll('.mg-mark').forEach(function (el) {
    el.classList.remove('mg-mark');
    el.removeAttribute('data-mg-item');
    el.style.removeProperty('--mg-colour');
  });
  if (mode === 'links') {
    var wanted = new Set(links);
    doc.querySelectorAll('a[href]').forEach(function (a) {
      if (wanted.has(a.getAttribute('href')) || wanted.has(a.href)) a.classList.add('mg-hit');
    });
    var first = doc.querySelector('.mg-hit');
    if (first) first.scrollIntoView({block: 'center'});
  } else if (mode === 'texts') {
    // White space is left out of the comparison: the page's text runs paragraphs
    // together where the item's text has a line break.
    var norm = function (s) { return (s || '').replace(/\s+/g, ''); };
    marks.forEach(function (m) {
      var text = norm(m.text);
      if (!text) return;
      var head = text.slice(0, 30), tail = text.slice(-30);
      var holds = function (el) { var t = norm(el.textContent); return t.indexOf(head) >= 0 && t.indexOf(tail) >= 0; };
      var root = doc.body;
      if (!root || !holds(root)) return;
      // An element showing exactly the text wins (the title, not a breadcrumb that
      // repeats it); otherwise the deepest element that holds all of it.
      var el = null, all = root.querySelectorAll('*');
      for (var i = 0; i < all.length && !el; ++i) {
        if (norm(all[i].textContent) === text) el = all[i];
      }
      var descend = function (from, test) {
        for (;;) {
          var next = null;
          for (var c = from.firstElementChild; c; c = c.nextElementSibling) {
            if (test(c)) { next = c; break; }
          }
          if (!next) return from;
          from = next;
        }
      };
      el = el ? descend(el, function (c) { return norm(c.textContent) === text; }) : descend(root, holds);
      el.classList.add('mg-mark');
      el.setAttribute('data-mg-item', m.item);
      el.style.setProperty('--mg-colour', m.colour);
    });
  }
  return true;
})
)JS";

// Picks the outline and label colour of a text mark from its item name; four names have their own
// colour and every other name shares the last one.
QString itemColour(const QString& item)
{
    if (item == QStringLiteral("标题"))
        return QStringLiteral("#e53935");
    if (item == QStringLiteral("正文"))
        return QStringLiteral("#1e88e5");
    if (item == QStringLiteral("时间"))
        return QStringLiteral("#43a047");
    if (item == QStringLiteral("作者"))
        return QStringLiteral("#fb8c00");
    return QStringLiteral("#8e24aa");
}

// Turns a value into JavaScript source for the script's arguments. A string is wrapped in a
// one-element array, serialised compactly and stripped of its brackets, so ab becomes ["ab"] and
// then "ab", quoted and escaped; arrays and objects are serialised as they are.
QString json(const QJsonValue& value)
{
    if (value.isString())
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    return QString::fromUtf8(value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace

// Loads only what the canvas asks for: a click, a form or a page's refresh never leaves
// the shown page.
class CanvasPage : public QWebEnginePage
{
public:
    // Every console message the page logs goes to this callback unfiltered; the canvas checks the
    // token.
    CanvasPage(QWebEngineProfile* profile, std::function<void(const QString&)> console, QObject* parent)
        : QWebEnginePage(profile, parent), m_console(std::move(console))
    {
    }
    // The page the canvas is loading (shown under this address); nothing else loads.
    bool loading = false;
    QUrl expected;

protected:
    // Sub-frames load freely and only the main frame is checked. Once loadFinished clears loading,
    // every main-frame request is refused, so the shown page stays until the next showPage.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame)
            return true;
        if (!loading || type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted)
            return false;
        // The page itself comes as a data address; a refresh or redirect it asks for does not.
        return url.scheme() == QLatin1String("data") || url == expected;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override
    {
        m_console(message);
    }
    // Returning no page means a request for a new window or tab opens nothing.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    std::function<void(const QString&)> m_console;
};

// The token is a fixed prefix, 16 zero-padded hex digits of a random 64-bit number and a colon: a
// value of 0xabc gives mossgrove-wizard-0000000000000abc:.
WebPageCanvas::WebPageCanvas(QWidget* parent)
    : PageCanvas(parent), m_view(new QWebEngineView(this)),
      m_token(QStringLiteral("mossgrove-wizard-%1:")
                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')))
{
    setObjectName(QStringLiteral("wizardCanvas"));
    m_view->setObjectName(QStringLiteral("wizardWeb"));
    QWebEngineProfile* profile = LoginProfile();
    // The page is parented to the view, which deletes it; the callback forwards each console
    // message to onConsoleMessage.
    m_page = new CanvasPage(
        profile, [this](const QString& message) { onConsoleMessage(message); }, m_view);
    // The page as the rules see it: its own scripts would change it, or take it away.
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    m_view->setPage(m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // loading is cleared first so no later main-frame request gets through, then any marks already
    // asked for are applied.
    connect(m_view, &QWebEngineView::loadFinished, this, [this] {
        m_page->loading = false;
        m_loaded = true;
        apply();
    });
    // m_jar mirrors the profile's cookie store: an added cookie replaces a held one with the same
    // name, domain and path, and a removed one drops it.
    QWebEngineCookieStore* store = profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) {
        m_jar.removeIf([&cookie](const QNetworkCookie& c) {
            return c.name() == cookie.name() && c.domain() == cookie.domain() && c.path() == cookie.path();
        });
        m_jar.append(cookie);
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
        m_jar.removeIf([&cookie](const QNetworkCookie& c) {
            return c.name() == cookie.name() && c.domain() == cookie.domain() && c.path() == cookie.path();
        });
    });
    // The cookies already stored arrive through cookieAdded, so the mirror holds them as well as
    // later changes.
    store->loadAllCookies();
}

WebPageCanvas::~WebPageCanvas() = default;

// The lazy match cuts out each script element with its content, so two blocks go separately and
// the markup between them stays. m_mode is cleared so the last page's marks are not reapplied at
// loadFinished; markLinks or markTexts must be called again. loading and expected are set before
// setHtml so its request is accepted.
void WebPageCanvas::showPage(const QString& html, const QString& url)
{
    // The page's scripts do not run here; leaving them out keeps large pages under what
    // the view takes in one piece (about 2 MB).
    static const QRegularExpression scripts(QStringLiteral("<script\\b.*?</script\\s*>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    QString shown = html;
    shown.remove(scripts);
    m_loaded = false;
    m_mode.clear();
    m_page->loading = true;
    m_page->expected = QUrl(url);
    m_view->setHtml(shown, QUrl(url));
}

// Each href is compared with both an anchor's raw href attribute and its resolved address, so
// relative and absolute forms both match; the first match is scrolled to the middle of the view.
void WebPageCanvas::markLinks(const QStringList& hrefs)
{
    m_mode = QStringLiteral("links");
    m_links = hrefs;
    apply();
}

// For each mark the script finds the element holding its text and labels it with the item name in
// the item's colour; a mark with empty text, or whose first and last 30 characters, spaces
// removed, are not both in the body, is skipped.
void WebPageCanvas::markTexts(const QList<TextMark>& marks)
{
    m_mode = QStringLiteral("texts");
    m_marks = marks;
    apply();
}

QString WebPageCanvas::cookiesFor(const QString& url) const
{
    return CookieHeaderFor(m_jar, QUrl::fromUserInput(url));
}

// Does nothing until the page has loaded and a mode is set. Each run first strips the previous
// run's marks, so calls replace rather than add; the style and click listener go in once per
// document, and the listener reads the mode the latest run stored.
void WebPageCanvas::apply()
{
    if (!m_loaded || m_mode.isEmpty())
        return;
    QJsonArray marks;
    for (const TextMark& m : m_marks)
        marks.append(QJsonObject{{QStringLiteral("item"), m.item},
                                 {QStringLiteral("text"), m.text},
                                 {QStringLiteral("colour"), itemColour(m.item)}});
    // The script text is a function expression; appending the argument list calls it at once, with
    // token, mode, links and marks as JSON literals.
    const QString call =
        QString::fromUtf8(kScript) +
        QStringLiteral("(%1, %2, %3, %4);")
            .arg(json(m_token), json(m_mode), json(QJsonArray::fromStringList(m_links)), json(marks));
    // m_applying stays true until the script's result comes back, which ready() reports.
    m_applying = true;
    // The wizard's own world: it runs although the page's scripts are off, and the page
    // cannot reach its listener.
    m_page->runJavaScript(call, QWebEngineScript::ApplicationWorld,
                          [this](const QVariant&) { m_applying = false; });
}

// Messages without the token are ignored. The rest is parsed as a JSON object; text that does not
// parse gives an empty object, whose empty kind matches neither case.
void WebPageCanvas::onConsoleMessage(const QString& message)
{
    if (!message.startsWith(m_token))
        return;
    const QJsonObject o = QJsonDocument::fromJson(message.mid(m_token.size()).toUtf8()).object();
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("link"))
        reportLink(o.value(QStringLiteral("href")).toString(), o.value(QStringLiteral("abs")).toString());
    else if (kind == QLatin1String("element"))
        reportElement(o.value(QStringLiteral("text")).toString());
}

void InstallWebPageCanvas()
{
    InstallPageCanvasFactory([](QWidget* parent) { return new WebPageCanvas(parent); });
}

} // namespace mossgrove::wizard

/*
 * Runs an embedded login browser and turns the cookies it holds into Cookie header text. All pages
 * share the one persistent profile from LoginProfile. The view's LoginPage sends every new-window
 * request to a hidden PopupCatcher, which passes its first address back so the pop-up opens in the
 * same view. The dialog mirrors the profile's cookie store into m_jar through cookieAdded and
 * cookieRemoved, and fetchCookies filters m_jar with CookieHeaderFor against the current address
 * into the side panel. Run returns that panel text when the window is accepted; the first
 * showEvent loads the start address.
 */
#include "config/frm_webview.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <unistd.h>

namespace mossgrove {

// One browser profile for the whole run, kept on disk like a desktop browser's, so a
// login made once (with "remember me") is still there the next time.
QWebEngineProfile* LoginProfile()
{
    // QPointer falls back to null if the profile is destroyed, so the next call builds a new one.
    // While the profile lives, every caller gets the same object, owned by the application object.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // The engine's sandbox cannot run as root; it reads this when it first starts.
        if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        profile = new QWebEngineProfile(QStringLiteral("login"), qApp);
    }
    return profile;
}

namespace {

// The view's page: a request for a new window gets the hidden catcher page instead.
class LoginPage : public QWebEnginePage
{
public:
    LoginPage(QWebEngineProfile* profile, std::function<QWebEnginePage*()> catcher, QObject* parent)
        : QWebEnginePage(profile, parent), m_catcher(std::move(catcher))
    {
    }

protected:
    // Every window type, tabs and dialogs included, is answered with the catcher page, so no
    // second view is ever created.
    QWebEnginePage* createWindow(WebWindowType) override { return m_catcher(); }

private:
    std::function<QWebEnginePage*()> m_catcher;
};

// Receives a pop-up's first navigation, hands its address over and refuses to load it.
class PopupCatcher : public QWebEnginePage
{
public:
    PopupCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> handOver, QObject* parent)
        : QWebEnginePage(profile, parent), m_handOver(std::move(handOver))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Only the first valid main-frame address is handed over; later requests and subframe
        // loads are dropped. Returning false for every request means the catcher itself never
        // loads anything.
        if (isMainFrame && !m_done && url.isValid() && !url.isEmpty()) {
            m_done = true;
            m_handOver(url);
        }
        return false;
    }

private:
    std::function<void(const QUrl&)> m_handOver;
    bool m_done = false;
};

// Two cookies count as the same when name, path and domain (ignoring case) agree. The value is not
// compared, so a cookie with a new value counts as the same cookie.
bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b)
{
    return a.name() == b.name() && a.domain().compare(b.domain(), Qt::CaseInsensitive) == 0 &&
           a.path() == b.path();
}

bool domainMatches(const QString& host, QString domain)
{
    domain = domain.toLower();
    if (domain.startsWith(u'.'))
        return host == QStringView(domain).mid(1) || host.endsWith(domain);
    return host == domain;
}

// Empty paths count as /. With cookie path /app, the paths /app and /app/x match but /apple does
// not; with /app/ any path under it matches. Reaching the last test with a prefix but unequal
// paths means urlPath is longer, so the character after the prefix exists.
bool pathMatches(QString urlPath, QString cookiePath)
{
    if (urlPath.isEmpty())
        urlPath = QStringLiteral("/");
    if (cookiePath.isEmpty())
        cookiePath = QStringLiteral("/");
    if (urlPath == cookiePath)
        return true;
    return urlPath.startsWith(cookiePath) &&
           (cookiePath.endsWith(u'/') || urlPath.at(cookiePath.size()) == u'/');
}

QPushButton* button(const char* objectName, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    // Enter in the address box navigates; it must not close the window.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Takes the jar by value, so sorting leaves the caller's list alone. The stable sort puts longer
// paths first while equal lengths keep jar order. A cookie is kept only if its domain and path
// match, it is not secure-only on a non-https address, and, unless it is a session cookie, it has
// not expired. An address that nothing matches gives an empty string.
QString CookieHeaderFor(QList<QNetworkCookie> jar, const QUrl& url)
{
    // Lowercased to compare with the lowercased domain in domainMatches.
    const QString host = url.host().toLower();
    const bool secure = url.scheme() == QLatin1String("https");
    const QDateTime now = QDateTime::currentDateTime();
    std::stable_sort(jar.begin(), jar.end(), [](const QNetworkCookie& a, const QNetworkCookie& b) {
        return a.path().size() > b.path().size();
    });
    QStringList pairs;
    for (const QNetworkCookie& c : jar) {
        if (!domainMatches(host, c.domain()) || !pathMatches(url.path(), c.path()))
            continue;
        if ((c.isSecure() && !secure) || (!c.isSessionCookie() && c.expirationDate() < now))
            continue;
        // Names and values are raw bytes, decoded as UTF-8.
        pairs << QString::fromUtf8(c.name()) + u'=' + QString::fromUtf8(c.value());
    }
    return pairs.join(QStringLiteral("; "));
}

// Lays out three rows: the address row; a splitter holding the view and a cookie panel that stays
// hidden until the first fetch; and a bottom row with the hint and the three buttons.
TFrm_webview::TFrm_webview(const QString& startUrl, QWidget* parent) : QDialog(parent), m_startUrl(startUrl)
{
    setObjectName(QStringLiteral("TFrm_webview"));
    setWindowTitle(QStringLiteral("网站浏览窗"));
    QWebEngineProfile* profile = LoginProfile();

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_url = new QLineEdit(this);
    m_url->setObjectName(QStringLiteral("eurl"));
    QPushButton* go = button("btn_go", QStringLiteral("转到"), this);
    top->addWidget(m_url, 1);
    top->addWidget(go);
    layout->addLayout(top);

    auto* splitter = m_splitter = new QSplitter(this);
    m_web = new QWebEngineView(splitter);
    m_web->setObjectName(QStringLiteral("web"));
    // The page belongs to the view; its new-window requests are answered by this dialog's
    // popupCatcher.
    m_web->setPage(new LoginPage(
        profile, [this] { return popupCatcher(); }, m_web));
    m_sizePan = new QWidget(splitter);
    m_sizePan->setObjectName(QStringLiteral("SizePan"));
    auto* side = new QVBoxLayout(m_sizePan);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(new QLabel(QStringLiteral("Cookies："), m_sizePan));
    m_cookieView = new QPlainTextEdit(m_sizePan);
    m_cookieView->setObjectName(QStringLiteral("Cookieview"));
    side->addWidget(m_cookieView);
    splitter->addWidget(m_web);
    splitter->addWidget(m_sizePan);
    // The view gets three parts of any extra width for the panel's one.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    m_sizePan->hide();
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("请在登录网站时选择自动登录或最长的登录有效期"), this), 1);
    m_get = button("Btn_get", QStringLiteral("获取cookies"), this);
    // Stays disabled until a page finishes loading; onLoadStarted disables it again.
    m_get->setEnabled(false);
    QPushButton* ok = button("btn_ok", QStringLiteral("确定"), this);
    QPushButton* cancel = button("Btn_cancel", QStringLiteral("取消"), this);
    bottom->addWidget(m_get);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    connect(go, &QPushButton::clicked, this,
            [this] { navigate(QUrl::fromUserInput(m_url->text().trimmed())); });
    // Enter in the address box clicks the go button, so both paths trim the text and pass it
    // through fromUserInput.
    connect(m_url, &QLineEdit::returnPressed, go, &QPushButton::click);
    connect(m_get, &QPushButton::clicked, this, &TFrm_webview::fetchCookies);
    connect(ok, &QPushButton::clicked, this, &TFrm_webview::accept);
    connect(cancel, &QPushButton::clicked, this, &TFrm_webview::reject);
    connect(m_web, &QWebEngineView::loadStarted, this, &TFrm_webview::onLoadStarted);
    connect(m_web, &QWebEngineView::loadFinished, this, &TFrm_webview::onLoadFinished);
    // An empty address leaves the box as it is.
    connect(m_web, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (!url.isEmpty())
            m_url->setText(url.toString());
    });

    QWebEngineCookieStore* store = profile->cookieStore();
    // The store belongs to the shared profile; connecting with this dialog as receiver drops these
    // connections when the dialog is destroyed.
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &TFrm_webview::cookieAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &TFrm_webview::cookieRemoved);
    // Cookies kept from earlier runs are reported through cookieAdded as well.
    store->loadAllCookies();
    resize(1000, 700);
}

TFrm_webview::~TFrm_webview() = default;

QString TFrm_webview::cookieText() const
{
    return m_cookieView->toPlainText();
}

// The dialog lives on the stack, so it is destroyed when Run returns. The returned text is
// whatever the editable panel holds at acceptance, user edits included, trimmed.
std::optional<QString> TFrm_webview::Run(QWidget* parent, const QString& startUrl)
{
    TFrm_webview window(startUrl, parent);
    if (window.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString cookies = window.cookieText().trimmed();
    if (cookies.isEmpty())
        return std::nullopt;
    return cookies;
}

// m_started makes only the first show load the start address; showing the window again keeps the
// current page.
void TFrm_webview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_url->setText(m_startUrl);
    navigate(QUrl::fromUserInput(m_startUrl));
}

// Invalid addresses are ignored, and the view stays where it is.
void TFrm_webview::navigate(const QUrl& url)
{
    if (url.isValid())
        m_web->load(url);
}

// A new load empties the panel, so accepting after navigating without fetching again gives Run
// nothing to return.
void TFrm_webview::onLoadStarted()
{
    m_cookieView->clear();
    m_get->setEnabled(false);
}

// Enabled on every finished load, failed ones included, since the load result is not read.
void TFrm_webview::onLoadFinished()
{
    m_get->setEnabled(true);
    // The pop-up's page has done its one job once the view shows the next document.
    if (m_popup && m_popupHandedOver) {
        m_popup->deleteLater();
        m_popup = nullptr;
    }
}

// A catcher that has already handed its address over is replaced; one still waiting is reused. The
// catcher is owned by the dialog.
QWebEnginePage* TFrm_webview::popupCatcher()
{
    // A second pop-up before the view finished loading the first one's address gets a
    // catcher of its own.
    if (m_popup && m_popupHandedOver) {
        m_popup->deleteLater();
        m_popup = nullptr;
    }
    if (!m_popup) {
        m_popupHandedOver = false;
        m_popup = new PopupCatcher(
            LoginProfile(),
            [this](const QUrl& url) {
                // Set before navigating, so the load that then finishes in the view deletes this
                // catcher.
                m_popupHandedOver = true;
                m_url->setText(url.toString());
                navigate(url);
            },
            this);
    }
    return m_popup;
}

void TFrm_webview::fetchCookies()
{
    if (m_sizePan->isHidden()) {
        m_sizePan->show();
        // The page keeps most of the width beside the cookie panel.
        const int width = m_splitter->width();
        // The second size is the remainder, so both add up to the full width: 1000 pixels split
        // into 666 and 334.
        m_splitter->setSizes({width * 2 / 3, width - width * 2 / 3});
    }
    // The panel is replaced with the cookies for the view's current address, not the address typed
    // in the box.
    m_cookieView->setPlainText(CookieHeaderFor(m_jar, m_web->url()));
}

void TFrm_webview::cookieAdded(const QNetworkCookie& cookie)
{
    // Removing any entry with the same name, domain and path first keeps at most one entry per
    // cookie, holding the latest value.
    cookieRemoved(cookie);
    m_jar.append(cookie);
}

void TFrm_webview::cookieRemoved(const QNetworkCookie& cookie)
{
    m_jar.removeIf([&cookie](const QNetworkCookie& c) { return sameCookie(c, cookie); });
}

} // namespace mossgrove

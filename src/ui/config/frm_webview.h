#pragma once

#include <QDialog>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QUrl;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace mossgrove {

// The login browser's profile: its cookies are the person's logins, so every embedded
// page that shows a site (the rule wizard's too) uses it.
QWebEngineProfile* LoginProfile();
// The cookies of the jar a request to url would carry ("name=value; name=value"), most
// specific path first.
QString CookieHeaderFor(QList<QNetworkCookie> jar, const QUrl& url);

// The login browser ("网站浏览窗"): the user logs in to a site as in any browser, then
// "获取cookies" lists the cookies the browser holds for the current address, HTTP-only
// ones included, and "确定" hands them to the rule editor. Pop-up windows open in the
// same view, so a login form in a pop-up is usable.
class TFrm_webview : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_webview(const QString& startUrl, QWidget* parent = nullptr);
    ~TFrm_webview() override;

    // The cookie text shown in the side panel ("name=value; name=value").
    QString cookieText() const;
    QWebEngineView* view() const { return m_web; }

    // Opens the window modally and frees it: the cookie text on "确定" (nothing when it
    // is empty, so a rule's stored cookies are never wiped by an unfetched list), nothing
    // on "取消". Matches LoginBrowser.
    static std::optional<QString> Run(QWidget* parent, const QString& startUrl);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void navigate(const QUrl& url);
    void onLoadStarted();
    void onLoadFinished();
    void fetchCookies();
    QWebEnginePage* popupCatcher();
    void cookieAdded(const QNetworkCookie& cookie);
    void cookieRemoved(const QNetworkCookie& cookie);

    QString m_startUrl;
    bool m_started = false;
    QLineEdit* m_url;
    QWebEngineView* m_web;
    QSplitter* m_splitter;
    QWidget* m_sizePan;
    QPlainTextEdit* m_cookieView;
    QPushButton* m_get;
    // Every cookie the browser's store holds, as it reported them.
    QList<QNetworkCookie> m_jar;
    // The hidden page that receives a pop-up's address and hands it to the view.
    QPointer<QWebEnginePage> m_popup;
    bool m_popupHandedOver = false;
};

} // namespace mossgrove

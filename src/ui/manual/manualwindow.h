#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace mossgrove {

// The manual built into the program: linked pages read from the program's resources, so
// it opens with no network and no web engine. One window, not modal, so a person can
// read while working in the editors: when an editor opens modally the manual moves under
// it, where it still takes input, and comes back when the editor closes.
class TFrm_manual : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_manual(QWidget* parent = nullptr);

    // A page of the manual by file name ("index.html", "rules.html#content"), or any
    // qrc: address.
    void showPage(const QString& page);
    QTextBrowser* browser() const { return m_browser; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(const QUrl& url);
    void joinModalWindow();
    void moveUnder(QWidget* parent);

    QTextBrowser* m_browser;
    QPushButton* m_back;
    QPushButton* m_forward;
    // Where the window lived before a modal window took it in; it goes back there when
    // that window closes, rather than closing with it.
    QPointer<QWidget> m_home;
    QPointer<QWidget> m_modal;
};

// The address of a manual page in the resources.
QUrl ManualPageUrl(const QString& page);

// Opens the manual at a page (its contents when page is empty), creating the window the
// first time and bringing it to the front on every call.
TFrm_manual* ShowManual(QWidget* parent, const QString& page = {});
// The manual window, or nullptr while none is open.
TFrm_manual* ManualWindow();

} // namespace mossgrove

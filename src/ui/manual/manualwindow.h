#pragma once

#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace mossgrove {

// The manual built into the program: linked pages read from the program's resources, so
// it opens with no network and no web engine. One window, kept beside the main window
// (not modal), so a person can read while working in the editors.
class TFrm_manual : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_manual(QWidget* parent = nullptr);

    // A page of the manual by file name ("index.html", "rules.html#content"), or any
    // qrc: address.
    void showPage(const QString& page);
    QTextBrowser* browser() const { return m_browser; }

private:
    void follow(const QUrl& url);

    QTextBrowser* m_browser;
    QPushButton* m_back;
    QPushButton* m_forward;
};

// The address of a manual page in the resources.
QUrl ManualPageUrl(const QString& page);

// Opens the manual at a page (its contents when page is empty), creating the window the
// first time and bringing it to the front on every call.
TFrm_manual* ShowManual(QWidget* parent, const QString& page = {});
// The manual window, or nullptr while none is open.
TFrm_manual* ManualWindow();

} // namespace mossgrove

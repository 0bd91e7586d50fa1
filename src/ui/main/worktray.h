#pragma once

#include <QObject>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace mossgrove {

// The tray icon with its menu. Where the desktop has no tray nothing is created and
// every call does nothing.
class WorkTray : public QObject
{
    Q_OBJECT
public:
    WorkTray(const QIcon& icon, QWidget* window);
    ~WorkTray() override;

    bool available() const { return m_icon != nullptr; }
    void setAutoMark(bool on);
    bool autoMark() const;
    void setHint(const QString& hint);
    void showStartBalloon();
    void hide();

signals:
    void showWindowRequested();
    // "自动运行" was chosen; marked tells whether it carried the check mark before.
    void autoToggled(bool marked);
    void quitRequested();

private:
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_auto = nullptr;
};

} // namespace mossgrove

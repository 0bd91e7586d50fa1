/*
 * Restores and saves the window's rectangle through IniFile, as the integer keys Top, Left, Width
 * and height in the "show" section. Restore centres a window of the designed size when the file
 * cannot be loaded. It also centres the window when the stored rectangle's title strip is on no
 * screen. Save stores the normal geometry of a maximised, minimised or full-screen window. Both
 * return an empty string, or the ini error prefixed with 警告：.
 */
#include "main/windowplacement.h"

#include "storage/inifile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace mossgrove {

namespace {

const QString kSection = QStringLiteral("show");

// Shrinks size to the primary screen's available area and centres it there. Without a primary
// screen a 1024×768 area is assumed, so a request for 1200×900 becomes 1024×768 at (0,0).
QRect centred(QSize size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect r(QPoint(0, 0), size.boundedTo(area.size()));
    r.moveCenter(area.center());
    return r;
}

// Only a 40-pixel strip along the top of r is tested, and at least 40 pixels of its width must lie
// on one screen. A window at x = -2000 and 800 wide, with a single screen starting at 0, fails.
bool onSomeScreen(const QRect& r)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Enough of the title bar must be reachable to drag the window back.
        if (screen->availableGeometry().intersected(QRect(r.topLeft(), QSize(r.width(), 40))).width() >= 40)
            return true;
    }
    return false;
}

} // namespace

QString RestoreWindowPlacement(QWidget& window, const QString& iniPath, const QSize& designedSize)
{
    const IniFile ini(iniPath);
    QString error;
    if (ini.loadError(&error)) {
        window.setGeometry(centred(designedSize));
        return QStringLiteral("警告：") + error;
    }
    const int top = ini.readInteger(kSection, QStringLiteral("Top"), -1);
    const int left = ini.readInteger(kSection, QStringLiteral("Left"), -1);
    const int width = ini.readInteger(kSection, QStringLiteral("Width"), 0);
    const int height = ini.readInteger(kSection, QStringLiteral("height"), 0);

    QSize size = designedSize;
    if (width > 0)
        size.setWidth(width);
    if (height > 0)
        size.setHeight(height);
    // centred() may shrink the size to fit the screen. setSize puts the stored size back while
    // keeping the centred top-left corner.
    QRect geometry = centred(size);
    geometry.setSize(size);
    // A stored position is used only when a stored height exists; without one the window stays
    // centred.
    if (height > 0) {
        if (left >= 0)
            geometry.moveLeft(left);
        if (top >= 0)
            geometry.moveTop(top);
        if (!onSomeScreen(geometry))
            geometry = centred(size);
    }
    window.resize(geometry.size());
    window.move(geometry.topLeft());
    return {};
}

QString SaveWindowPlacement(const QWidget& window, const QString& iniPath)
{
    // A maximised or minimised window is stored at the size it returns to.
    const bool normal =
        !(window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    const QRect r = normal ? QRect(window.pos(), window.size()) : window.normalGeometry();
    IniFile ini(iniPath);
    QString error;
    // The && chain stops at the first failed write, so error holds that key's message and the
    // later keys are left unwritten.
    const bool ok = ini.writeInteger(kSection, QStringLiteral("Top"), r.y(), &error) &&
                    ini.writeInteger(kSection, QStringLiteral("Left"), r.x(), &error) &&
                    ini.writeInteger(kSection, QStringLiteral("Width"), r.width(), &error) &&
                    ini.writeInteger(kSection, QStringLiteral("height"), r.height(), &error);
    return ok ? QString() : QStringLiteral("警告：") + error;
}

} // namespace mossgrove

#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace mossgrove {

// Window position and size kept in the ini file's "show" section between runs.
// Both return a problem text ("" when none); ini trouble never stops the program.

// Gives the window its stored size and position, or centres it at designedSize. A
// stored position that no screen shows any more is not used.
QString RestoreWindowPlacement(QWidget& window, const QString& iniPath, const QSize& designedSize);
QString SaveWindowPlacement(const QWidget& window, const QString& iniPath);

} // namespace mossgrove

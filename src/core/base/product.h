#pragma once

#include <QString>

namespace mossgrove {

// The program's name and version as every window, message box, tray hint and the web
// console show them: one place, so a caption can never carry another version.
inline QString ProductName()
{
    return QStringLiteral("MV采集2 最终版");
}
inline QString ProductVersion()
{
    return QStringLiteral("2.7");
}
// "MV采集2 最终版 v2.7": the main window's caption and the title of its message boxes.
inline QString ProductCaption()
{
    return ProductName() + QStringLiteral(" v") + ProductVersion();
}

} // namespace mossgrove

#pragma once

#include <QString>

namespace mossgrove {

// The return-information pane as a page for a browser: the separators and section
// headers are coloured, everything else is left as the target site sent it, since the
// answers are mostly HTML already.
QString ResultCodeHtml(const QString& paneText);

// Writes ResultCodeHtml as "resultcode.html" into the program folder, replacing any
// earlier export, and returns the file's path. A failed write is not reported: the
// browser then shows the previous export or nothing.
QString ExportResultCode(const QString& paneText, const QString& programFolder);

} // namespace mossgrove

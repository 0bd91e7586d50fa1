#pragma once

// The demo program folder: a fresh database with the demo plan and its three rules,
// pointed at the two demo sites, ticked for automatic operation.

#include <QString>

namespace mossgrove::demo {

struct DemoFolderRequest
{
    QString folder;     // the program folder to (re)create
    QString nox;        // mossgrove-nox, which writes the fresh database
    QString demoFolder; // demo/ of the source tree (logo.png)
    QString sourceUrl;  // http://127.0.0.1:PORT of the source site
    QString targetUrl;  // http://127.0.0.1:PORT of the target site
};

// Where the program saves the pictures for the target; the target serves it under /files.
QString FilesFolder(const QString& folder);

// Replaces the folder's contents, but only when the folder is empty, missing, or was made
// by an earlier demo run: a user's own program folder is never touched. Returns the id
// of the demo plan, or 0 with the reason in error.
int PrepareDemoFolder(const DemoFolderRequest& request, QString* error);

} // namespace mossgrove::demo

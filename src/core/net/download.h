#pragma once

#include "base/records.h"
#include "net/netcontext.h"

#include <QByteArray>
#include <QString>

namespace mossgrove {

enum class DownloadResult
{
    Done = 0,
    Failed = 1,
    FtpRedirect = 2
};

// How a downloaded file is named: 0 the proposed name; 1 the proposed name plus the
// extension found for the file; 2 the server's name; 3 the server's base name plus the
// proposed name's extension.
enum NamingMode
{
    kNameAsProposed = 0,
    kNameProposedPlusExtension = 1,
    kNameFromServer = 2,
    kNameServerBaseProposedExtension = 3
};

// Downloads one file over HTTP(S) into folder. The name is settled from the response
// headers, the URL and the first bytes; the file is written as name + "._tmp" and then
// takes a name that no existing file has. An error status (400 and above, 401 and 407
// included) is a failure. With postData the request is a POST. On FtpRedirect url holds
// the ftp:// address the redirects led to.
DownloadResult DownloadFile(NetworkContext& ctx, QByteArray& url, const RequestOptions& options,
                            const QString& folder, QString& name, int mode,
                            const QByteArray* postData = nullptr);

// One attachment of the article stage: access delay, log lines, download-manager links,
// local files (copied; only for rules that read local sources), ftp:// and HTTP(S).
// On success name holds the final file name (without the folder).
bool StartDownload(NetworkContext& ctx, const TRDataCj& rule, const QByteArray& url,
                   const QByteArray& referer, QString& name, int mode, const QString& folder);

// An ftp:// file into folder. A partial "._tmp" file of an earlier attempt is resumed.
bool FtpDownload(NetworkContext& ctx, const QByteArray& url, const QString& folder, int mode, QString& name);

// How many downloads of this process so far ended with their "._tmp" file perhaps still
// on disk: an FTP part kept to be resumed, a removal or a copy that failed. Every other
// download renames or removes its part before it returns, so a folder needs sweeping
// for parts only when this count moved since it was last swept (or when a process
// that died mid-download may have left one, before this process looked at the folder).
quint64 DownloadsLeavingPartialFiles();
// Counts one such download (the network module's downloads call it).
void NotePartialFileLeft();

// The program-wide FTP passive-mode flag, shared with the FTP upload; a failed download
// switches it so the next attempt uses the other mode.
bool& FtpPassiveMode();

} // namespace mossgrove

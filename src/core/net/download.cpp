#include "net/download.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "net/filenames.h"
#include "net/netcodecs.h"
#include "net/pagefetch.h"
#include "net/transfer.h"
#include "net/urlops.h"
#include "rules/codecs.h"
#include "rules/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <atomic>

namespace mossgrove {

namespace {

// Appended to the decided name, so the part file sits in the destination folder beside the file it
// becomes.
const QString kTempSuffix = QStringLiteral("._tmp");

// Only ever incremented. It is atomic so that downloads running on different threads can bump it
// without losing counts.
std::atomic<quint64> g_partialFilesLeft{0};

} // namespace

// Callers compare this value with one they saved earlier: any change means a part file may be on
// disk.
quint64 DownloadsLeavingPartialFiles()
{
    return g_partialFilesLeft.load();
}

void NotePartialFileLeft()
{
    ++g_partialFilesLeft;
}

namespace {

// Counts a download whose part file was made and not confirmed gone when it returns,
// whichever way it returns.
struct PartialFileWatch
{
    // Incremented once for each part file onHeaders opens; more than one means an earlier part,
    // perhaps under another name, was never removed.
    int made = 0;
    bool gone = false;
    ~PartialFileWatch()
    {
        // Example: made 1 and gone true is not counted; made 1 with a failed removal is counted,
        // and so is made 2 whatever gone says.
        if (made > 0 && (made > 1 || !gone))
            NotePartialFileLeft();
    }
};

// Case-insensitive prefix test; a text shorter than the prefix compares unequal, unless it equals
// the prefix itself.
bool startsWithNoCase(const QByteArray& text, const char* prefix)
{
    const QByteArray p(prefix);
    return text.left(p.size()).compare(p, Qt::CaseInsensitive) == 0;
}

// The name the response gives the file, by naming mode.
QString nameFromResponse(const QString& proposed, int mode, const QByteArray& headers,
                         const QByteArray& location)
{
    // The three sources of a name: the Content-Disposition file name, the Content-Type extension
    // and the last segment of the final URL.
    const QString disposition = HeaderTextToWide(ContentDispositionName(headers));
    const QString typeExtension = QString::fromLatin1(ContentTypeExtension(headers));
    const QString urlName = ToWide(UrlFileName(location));
    QString name = proposed;
    switch (mode) {
    // Extension sources are tried in order: disposition, content type, URL. Example: proposed
    // "photo" with disposition "a.JPG" gives "photo.JPG".
    case kNameProposedPlusExtension: {
        QString ext = FileExtension(disposition);
        if (ext.isEmpty())
            ext = typeExtension;
        if (ext.isEmpty())
            ext = FileExtension(urlName);
        name += ext;
        break;
    }
    // The disposition name wins over the URL name; the content type's extension is added only when
    // that name has none.
    case kNameFromServer: {
        QString n = disposition.isEmpty() ? urlName : disposition;
        if (FileExtension(n).isEmpty())
            n += typeExtension;
        name = n;
        break;
    }
    // name still holds proposed here, so FileExtension(name) is the proposed extension; with no
    // server name the proposed name stays.
    case kNameServerBaseProposedExtension: {
        const QString n = disposition.isEmpty() ? urlName : disposition;
        if (!n.isEmpty())
            name = BaseName(n) + FileExtension(name);
        break;
    }
    // kNameAsProposed keeps the proposed name unchanged.
    default:
        break;
    }
    // Percent escapes are decoded in the narrow code page; an empty result keeps the undecoded
    // name.
    const QString decoded = ToWide(PercentDecode(ToNarrow(name)));
    if (!decoded.isEmpty())
        name = decoded;
    // A query or fragment glued to the extension is not part of it.
    const QString ext = FileExtension(name);
    // FileExtension does not stop at '?' or '#', so "a.jpg?x=1" yields ".jpg?x=1", which is cut
    // back to ".jpg" here.
    QString cleaned = ext;
    if (const qsizetype q = cleaned.indexOf(u'?'); q >= 0)
        cleaned.truncate(q);
    if (const qsizetype h = cleaned.indexOf(u'#'); h >= 0)
        cleaned.truncate(h);
    if (cleaned != ext)
        name = name.left(name.size() - ext.size()) + cleaned;
    // Escapes unsafe characters and caps the length, falling back to the proposed name when
    // nothing usable is left.
    return ContainedFileName(name, proposed);
}

// Moves the finished temporary file to its free final name; false when neither rename
// nor copy works. *tempGone tells whether the temporary file is no longer there.
bool settleFile(const QString& folder, const QString& tempPath, QString& name, const QString& proposed,
                bool* tempGone)
{
    // The free name is written back through name, so the caller learns any numbered suffix.
    name = FreeFileName(folder, name, proposed);
    const QString target = QDir(folder).filePath(name);
    if (QFile::rename(tempPath, target)) {
        *tempGone = true;
        return true;
    }
    // Rename can fail, for example across file systems; a copy follows, and a temp that cannot be
    // removed leaves tempGone false, so the watch counts it.
    if (!CopyLocalFile(tempPath, target))
        return false;
    *tempGone = QFile::remove(tempPath);
    return true;
}

// Local files follow the same naming modes, using the path's last segment in place of the server's
// name; on failure name is left as it was.
bool copyLocalSource(const QByteArray& source, const QString& folder, QString& name, int mode)
{
    // Backslashes become slashes, so the last segment can be found by one search for '/'.
    const QString path = ToWide(TidyUrl(source)).replace(u'\\', u'/');
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    QString n = name;
    switch (mode) {
    case kNameProposedPlusExtension:
        n = name + FileExtension(path);
        break;
    case kNameFromServer:
        n = last;
        break;
    case kNameServerBaseProposedExtension: {
        QString proposed = name;
        if (const qsizetype q = proposed.indexOf(u'?'); q >= 0)
            proposed.truncate(q);
        // Mode 3 drops any query from the proposed name and lower-cases its extension.
        n = BaseName(last) + FileExtension(proposed).toLower();
        break;
    }
    default:
        break;
    }
    n = FreeFileName(folder, ContainedFileName(n, name), name);
    if (!CopyLocalFile(path, QDir(folder).filePath(n)))
        return false;
    name = n;
    return true;
}

} // namespace

// Returns on every path through the guards below, which end the request wait, make the folder if
// needed and count a part file left behind.
DownloadResult DownloadFile(NetworkContext& ctx, QByteArray& url, const RequestOptions& options,
                            const QString& folder, QString& name, int mode, const QByteArray* postData)
{
    // The fragment is never sent, so it is stripped before the request is made.
    QByteArray requestUrl = StripFragment(TidyUrl(url));
    QByteArray referer = options.referer.isEmpty() ? QByteArray() : TidyUrl(options.referer);
    Transfer transfer(ctx);
    // Fails before BeginRequestWait, so no wait is started that would need ending.
    if (ctx.run.StopRequested() || !transfer.valid())
        return DownloadResult::Failed;
    ctx.run.BeginRequestWait();
    struct EndWait
    {
        RunState& run;
        ~EndWait() { run.EndRequestWait(); }
    } endWait{ctx.run};

    // The referer is encoded in the same code page as the URL.
    if (options.urlEncode) {
        requestUrl = EncodeUrl(requestUrl, options.codePage);
        if (!referer.isEmpty())
            referer = EncodeUrl(referer, options.codePage);
    }
    // The folder is made when the file is about to be written, or at the end when no
    // file was: a mkpath before every picture was a failing mkdir each time.
    const QDir dir(folder);
    bool folderMade = false;
    // Runs even when the download fails, so the folder exists afterwards either way.
    const auto makeFolderAtEnd = qScopeGuard([&] {
        if (!folderMade)
            QDir().mkpath(folder);
    });
    PartialFileWatch partial;

    CURL* h = transfer.easy();
    curl::HeaderList headers;
    headers.append("Accept: */*");
    headers.append("Connection: Keep-Alive");
    AppendIdentityHeaders(headers, ctx.base, referer, options.cookie);
    if (!options.cacheAllowed)
        headers.append("Cache-Control: no-cache");
    // In libcurl a header with nothing after the colon removes that header; with "Expect:" a POST
    // does not wait for a 100-continue answer.
    headers.append("Pragma:");
    headers.append("Expect:");
    QByteArray body;
    // Each CRLF of the post data becomes '&', so lines turn into form fields. The size is set
    // before CURLOPT_COPYPOSTFIELDS, which copies that many bytes.
    if (postData) {
        body = *postData;
        body.replace("\r\n", "&");
        headers.append("Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.constData());
        transfer.setSendsBody(true);
    }
    ApplyCommonHttpOptions(h, requestUrl, headers);
    transfer.shareWith(TlsPolicy{}, options.reuseConnection);
    // A file arrives as the server meant it, so a compressed transfer is undone here.
    if (options.compressed)
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    ApplyProxySettings(transfer, ctx.base, true);
    // Checked again in onData, because a transfer with no declared length can pass this limit.
    LimitDownloadSize(h, ctx.maxDownloadBytes);

    // proposed stays fixed as the fallback; decided is replaced once the headers are known.
    const QString proposed = name;
    QString decided = name;
    QByteArray ftpUrl;
    bool headersHandled = false;
    bool failedStatus = false;
    QFile temp;
    QByteArray firstBytes;
    qint64 written = 0;
    bool oversized = false;

    // An FTP location is recorded and the redirect refused; DownloadFile then returns FtpRedirect
    // with that address.
    transfer.onRedirect = [&](const QByteArray& location) {
        if (!startsWithNoCase(location.trimmed(), "ftp://"))
            return true;
        ftpUrl = location.trimmed();
        return false;
    };
    // Returning false stops the transfer. A failed open gets one retry, after making the folder.
    transfer.onHeaders = [&] {
        // An error answer is never saved as the file.
        if (transfer.responseStatus() >= 400) {
            failedStatus = true;
            return false;
        }
        decided = nameFromResponse(proposed, mode, transfer.responseHeaders(), transfer.currentUrl());
        temp.setFileName(dir.filePath(decided + kTempSuffix));
        // Truncate overwrites any part file left by an earlier attempt under the same name.
        headersHandled = temp.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!headersHandled && !folderMade) {
            folderMade = true;
            if (QDir().mkpath(folder))
                headersHandled = temp.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
        // Also set when the open succeeded without mkpath, so the end guard makes no folder.
        folderMade = folderMade || headersHandled;
        partial.made += headersHandled ? 1 : 0;
        return headersHandled;
    };
    // Returns false with no open file, which ends the transfer. The first four bytes are kept for
    // sniffing the extension.
    transfer.onData = [&](const char* data, size_t size) {
        if (!temp.isOpen())
            return false;
        if (firstBytes.size() < 4)
            firstBytes.append(data, std::min<qsizetype>(qsizetype(size), 4 - firstBytes.size()));
        // Counted as written, so a compressed transfer is capped by what it inflates to.
        written += qint64(size);
        // Example: with a 10 MB cap, a chunk that brings written to 10 MB plus one byte sets
        // oversized and stops the transfer.
        if (written > ctx.maxDownloadBytes) {
            oversized = true;
            return false;
        }
        return temp.write(data, qint64(size)) == qint64(size);
    };

    const Transfer::Outcome outcome = transfer.run();
    // Flushing before the close shows whether the last writes reached the file; it is closed
    // before any rename.
    const bool tempOk = temp.isOpen() && temp.flush();
    temp.close();
    oversized = oversized || outcome.code == CURLE_FILESIZE_EXCEEDED;
    if (oversized)
        ReportOversizedDownload(ctx.maxDownloadBytes);

    // Checked before the failure test, whatever the outcome.
    if (!ftpUrl.isEmpty()) {
        url = ftpUrl;
        return DownloadResult::FtpRedirect;
    }
    // The status is checked again from the outcome, as are a timeout and a stop during the
    // transfer.
    if (!headersHandled || failedStatus || !outcome.ok() || !tempOk || outcome.status >= 400 ||
        ctx.run.timedOut || ctx.run.stop) {
        // A part of a file is of no use (a new attempt starts afresh).
        if (headersHandled)
            partial.gone = temp.remove();
        return DownloadResult::Failed;
    }

    // Sniffed bytes replace the extension only in modes 1 and 2. Example: "pic.php" starting FF D8
    // FF becomes "pic.jpg".
    if ((mode == kNameProposedPlusExtension || mode == kNameFromServer) && temp.size() > 4) {
        const QString sniffed = QString::fromLatin1(SniffFileExtension(firstBytes));
        if (!sniffed.isEmpty())
            decided = decided.left(decided.size() - FileExtension(decided).size()) + sniffed;
    }
    // settleFile updates decided and reports through partial.gone whether the part file is gone.
    if (!settleFile(folder, temp.fileName(), decided, proposed, &partial.gone))
        return DownloadResult::Failed;
    name = decided;
    return DownloadResult::Done;
}

bool StartDownload(NetworkContext& ctx, const TRDataCj& rule, const QByteArray& url,
                   const QByteArray& referer, QString& name, int mode, const QString& folder)
{
    // accessdelay is in seconds; the wait ends early when a stop is requested.
    if (rule.accessdelay > 0)
        WaitWithMessages(rule.accessdelay * 1000, [&] { return ctx.run.stop; });
    LogLine(Pane::Info, QStringLiteral("执行：开始下载文件："), LogColour::Black);
    LogLine(Pane::Info, QStringLiteral("      ") + ToWide(url), LogColour::Black);

    const QByteArray u = DecodeDownloadLink(url);
    // An empty result from DecodeDownloadLink means the link could not be decoded.
    if (u.isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("状态：文件网址解码失败"), LogColour::Green);
        return false;
    }
    if (u != url)
        LogLine(Pane::Info, QStringLiteral("执行：文件网址解析：\r\n      ") + ToWide(u), LogColour::Green);
    // Lower-cased before any naming mode, so every final name builds on the lower-case proposal.
    name = name.toLower();

    const QByteArray tidy = TidyUrl(u);
    if (IsLocalPath(tidy)) {
        // A page on the web must not make the program copy files of this computer: local
        // files are taken only for rules that read a local site.
        if (!IsLocalPath(TidyUrl(referer)) && !RuleReadsLocalSources(rule))
            return false;
        return copyLocalSource(tidy, folder, name, mode);
    }
    if (startsWithNoCase(u, "ftp://"))
        return FtpDownload(ctx, u, folder, mode, name);

    RequestOptions options;
    options.referer = referer;
    options.codePage = rule.charset;
    options.compressed = rule.Compresspage;
    options.cacheAllowed = rule.cachecontrol;
    options.urlEncode = rule.isurlencode;
    options.cookie = ToNarrow(rule.lgcookies);
    // Either the rule's setting or an https scheme turns TLS on.
    options.ssl = rule.usessl || startsWithNoCase(u, "https://");
    options.reuseConnection = rule.reuseconn;

    QByteArray target = u;
    const QByteArray query = UrlQuery(u);
    // A POST only when the rule asks for one and the query is not blank; the query becomes the
    // body, while the URL keeps it.
    const bool post = rule.usegetpost && !netcodecs::TrimBytes(query).isEmpty();
    switch (DownloadFile(ctx, target, options, folder, name, mode, post ? &query : nullptr)) {
    case DownloadResult::Done:
        return true;
    case DownloadResult::FtpRedirect:
        return FtpDownload(ctx, target, folder, mode, name);
    case DownloadResult::Failed:
        break;
    }
    return false;
}

} // namespace mossgrove

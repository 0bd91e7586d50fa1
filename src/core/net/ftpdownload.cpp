#include "net/download.h"
#include "net/filenames.h"
#include "net/proxy.h"
#include "net/transfer.h"
#include "rules/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace mossgrove {

namespace {

// The password an anonymous login conventionally gives: something shaped like an address.
const QByteArray kAnonymousPassword = "mossgrove@localhost";

// Defaults stand until the URL overrides them: an anonymous login on port 21.
struct FtpAddress
{
    QByteArray user = "anonymous";
    QByteArray password = kAnonymousPassword;
    QByteArray host;
    int port = 21;
    QByteArray path; // from the "/" after the host
};

// ftp://[user[:password]@]host[:port]/path
std::optional<FtpAddress> parseFtpUrl(const QByteArray& url)
{
    if (url.left(6).compare("ftp://", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QByteArray rest = url.mid(6);
    const qsizetype slash = rest.indexOf('/');
    QByteArray authority = slash < 0 ? rest : rest.left(slash);
    FtpAddress a;
    a.path = slash < 0 ? QByteArray("/") : rest.mid(slash);
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) {
        const QByteArray credentials = authority.left(at);
        authority = authority.mid(at + 1);
        // The first ":" splits user from password, so the password may hold colons; a user with no
        // ":" keeps the anonymous password.
        const qsizetype colon = credentials.indexOf(':');
        a.user = colon < 0 ? credentials : credentials.left(colon);
        if (colon >= 0)
            a.password = credentials.mid(colon + 1);
    }
    // A port that is not a positive number is ignored but still cut off: "host:abc" and "host:"
    // both give host "host" on port 21.
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon >= 0) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (ok && port > 0)
            a.port = port;
        authority.truncate(colon);
    }
    a.host = authority;
    if (a.host.isEmpty())
        return std::nullopt;
    return a;
}

} // namespace

// Starts passive; FtpDownload flips it after each failed attempt.
bool& FtpPassiveMode()
{
    static bool passive = true;
    return passive;
}

// Returns true only when the file is complete in folder; name carries the proposed name in and the
// final file name out.
bool FtpDownload(NetworkContext& ctx, const QByteArray& url, const QString& folder, int mode, QString& name)
{
    const auto address = parseFtpUrl(url);
    if (!address)
        return false;
    Transfer transfer(ctx, Transfer::Kind::Ftp);
    // A set stop flag ends the call before any connection is made.
    if (ctx.run.StopRequested() || !transfer.valid())
        return false;
    // EndWait's destructor pairs this with EndRequestWait on every return below.
    ctx.run.BeginRequestWait();
    struct EndWait
    {
        RunState& run;
        ~EndWait() { run.EndRequestWait(); }
    } endWait{ctx.run};

    // The text after the path's last "/"; a path ending in "/" gives an empty name.
    const QString remoteName = ToWide(address->path.mid(address->path.lastIndexOf('/') + 1));
    QString local = name;
    // With name "report" and remote "data.pdf": kNameProposedPlusExtension gives "report.pdf" and
    // kNameFromServer gives "data.pdf". kNameServerBaseProposedExtension with name "x.txt" gives
    // "data.txt". Any other mode keeps name.
    switch (mode) {
    case kNameProposedPlusExtension:
        local = name + FileExtension(remoteName);
        break;
    case kNameFromServer:
        local = remoteName;
        break;
    case kNameServerBaseProposedExtension:
        local = BaseName(remoteName) + FileExtension(name);
        break;
    default:
        break;
    }
    // name is the fallback, e.g. when kNameFromServer meets an empty remote name.
    local = ContainedFileName(local, name);
    QDir().mkpath(folder);

    // The transfer goes into a temporary file of its own; a partial one from an earlier
    // attempt is resumed, and no existing file is ever appended to or replaced.
    QFile temp(QDir(folder).filePath(local + QStringLiteral("._tmp")));
    // The existing part's size becomes the resume offset, and Append makes new bytes follow it.
    const qint64 resumeAt = temp.exists() ? temp.size() : 0;
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Unless the part is renamed or removed below, the folder's next sweep takes it.
    bool partGone = false;
    // Runs on every return from here on, including the early failures.
    const auto notePart = qScopeGuard([&] {
        if (!partGone)
            NotePartialFileLeft();
    });

    CURL* h = transfer.easy();
    // Credentials are left out of the URL and go through the username and password options.
    const QByteArray target =
        "ftp://" + address->host + ":" + QByteArray::number(address->port) + address->path;
    curl_easy_setopt(h, CURLOPT_URL, target.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, address->user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, address->password.constData());
    // Binary transfer, so the file's bytes arrive unchanged.
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, curl_off_t(resumeAt));
    ApplyProxySettings(transfer, ctx.base, true);
    const ProxyChoice proxy = ChooseProxy(ctx.base, true);
    // Through an HTTP proxy the FTP connection is tunnelled with CONNECT.
    if (proxy.kind == ProxyChoice::Kind::Http)
        curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
    // Through a proxy only passive transfers work.
    const bool passive = FtpPassiveMode() || proxy.kind != ProxyChoice::Kind::Direct;
    if (!passive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");

    // The cap is checked twice: libcurl refuses a file whose announced size is too large, and
    // onData counts the resumed part too. With a 100 MB cap and 90 MB already in the file, a chunk
    // that would pass 100 MB stops the transfer.
    LimitDownloadSize(h, ctx.maxDownloadBytes);
    bool oversized = false;
    transfer.onData = [&](const char* data, size_t size) {
        if (temp.size() + qint64(size) > ctx.maxDownloadBytes) {
            oversized = true;
            return false;
        }
        // A short write returns false, which aborts the transfer.
        return temp.write(data, qint64(size)) == qint64(size);
    };
    const Transfer::Outcome outcome = transfer.run();
    // A failed flush counts as a failed download.
    const bool written = temp.flush();
    temp.close();
    if (oversized || outcome.code == CURLE_FILESIZE_EXCEEDED) {
        // Resuming it would only hit the cap again.
        ReportOversizedDownload(ctx.maxDownloadBytes);
        partGone = temp.remove();
        return false;
    }

    const bool ok = outcome.ok() && written && !ctx.run.timedOut && !ctx.run.stop;
    if (!ok) {
        // The flip serves the next attempt; the temporary file stays for it to resume.
        FtpPassiveMode() = !FtpPassiveMode();
        return false;
    }
    // FreeFileName never returns the name of an existing file, so nothing is overwritten.
    const QString finalName = FreeFileName(folder, local, name);
    const QString target2 = QDir(folder).filePath(finalName);
    // When renaming fails (for example across file systems), a copy is made and the part removed;
    // a failed copy leaves the part for a later resume.
    if (QFile::rename(temp.fileName(), target2)) {
        partGone = true;
    } else {
        if (!CopyLocalFile(temp.fileName(), target2))
            return false;
        partGone = QFile::remove(temp.fileName());
    }
    // name changes only on success.
    name = finalName;
    return true;
}

} // namespace mossgrove

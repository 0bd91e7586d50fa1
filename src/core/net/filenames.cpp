/*
 * Helpers that settle download file names. They take a name from Content-Disposition (quoted,
 * single-quoted, bare or filename*= form), an extension from a fixed MIME table or from magic
 * bytes, and a name from a URL's last segment. Names are split into base and extension and unsafe
 * characters escaped as %xx. ContainedFileName keeps a name non-empty and under a byte cap;
 * FreeFileName picks a numbered variant when the name is taken. The download code chains them: a
 * response name goes through ContainedFileName, then FreeFileName, and the finished file is moved
 * or copied with CopyLocalFile.
 */
#include "net/filenames.h"

#include "net/charset.h"
#include "net/netcodecs.h"
#include "rules/codepage.h"
#include "rules/regex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mossgrove {

namespace {

// Group 1 of the first match only: the callback returns false to stop after it. It is empty when
// there is no match.
QByteArray firstGroup(const char* pattern, const QByteArray& subject)
{
    QByteArray group;
    ForEachMatch(QByteArray(pattern), subject, false, [&](const RegexMatch& m) {
        group = m.group(1);
        return false;
    });
    return group;
}

struct TypeRow
{
    const char* type;
    const char* extension;
};

// MIME type to extension; the first equal row wins.
const TypeRow kContentTypes[] = {
    {"application/envoy", ".evy"},
    {"application/fractals", ".fif"},
    {"application/futuresplash", ".spl"},
    {"application/hta", ".hta"},
    {"application/internet-property-stream", ".acx"},
    {"application/mac-binhex40", ".hqx"},
    {"application/msword", ".doc"},
    {"application/oda", ".oda"},
    {"application/olescript", ".axs"},
    {"application/pdf", ".pdf"},
    {"application/pics-rules", ".prf"},
    {"application/pkcs10", ".p10"},
    {"application/pkix-crl", ".crl"},
    {"application/postscript", ".ps"},
    {"application/rtf", ".rtf"},
    {"application/set-payment-initiation", ".setpay"},
    {"application/set-registration-initiation", ".setreg"},
    {"application/vnd.openxmlformats", ".docx"},
    {"application/vnd.ms-excel", ".xls"},
    {"application/vnd.ms-outlook", ".msg"},
    {"application/vnd.ms-pkicertstore", ".sst"},
    {"application/vnd.ms-pkiseccat", ".cat"},
    {"application/vnd.ms-pkistl", ".stl"},
    {"application/vnd.ms-powerpoint", ".ppt"},
    {"application/vnd.ms-project", ".mpp"},
    {"application/vnd.ms-works", ".wps"},
    {"application/winhlp", ".hlp"},
    {"application/x-bcpio", ".bcpio"},
    {"application/x-cdf", ".cdf"},
    {"application/x-compress", ".z"},
    {"application/x-compressed", ".tgz"},
    {"application/x-cpio", ".cpio"},
    {"application/x-csh", ".csh"},
    {"application/x-director", ".dcr"},
    {"application/x-dvi", ".dvi"},
    {"application/x-gtar", ".gtar"},
    {"application/x-gzip", ".gz"},
    {"application/x-hdf", ".hdf"},
    {"application/x-internet-signup", ".ins"},
    {"application/x-iphone", ".iii"},
    {"application/x-javascript", ".js"},
    {"application/x-latex", ".latex"},
    {"application/x-msaccess", ".mdb"},
    {"application/x-mscardfile", ".crd"},
    {"application/x-msclip", ".clp"},
    {"application/x-msdownload", ".dll"},
    {"application/x-msmediaview", ".mvb"},
    {"application/x-msmetafile", ".wmf"},
    {"application/x-msmoney", ".mny"},
    {"application/x-mspublisher", ".pub"},
    {"application/x-msschedule", ".scd"},
    {"application/x-msterminal", ".trm"},
    {"application/x-mswrite", ".wri"},
    {"application/x-netcdf", ".cdf"},
    {"application/x-perfmon", ".pma"},
    {"application/x-pkcs12", ".p12"},
    {"application/x-pkcs7-certificates", ".p7b"},
    {"application/x-pkcs7-certreqresp", ".p7r"},
    {"application/x-pkcs7-mime", ".p7m"},
    {"application/x-pkcs7-signature", ".p7s"},
    {"application/x-sh", ".sh"},
    {"application/x-shar", ".shar"},
    {"application/x-shockwave-flash", ".swf"},
    {"application/x-stuffit", ".sit"},
    {"application/x-sv4cpio", ".sv4cpio"},
    {"application/x-sv4crc", ".sv4crc"},
    {"application/x-tar", ".tar"},
    {"application/x-tcl", ".tcl"},
    {"application/x-tex", ".tex"},
    {"application/x-texinfo", ".texi"},
    {"application/x-troff", ".roff"},
    {"application/x-troff-man", ".man"},
    {"application/x-troff-me", ".me"},
    {"application/x-troff-ms", ".ms"},
    {"application/x-ustar", ".ustar"},
    {"application/x-wais-source", ".src"},
    {"application/x-x509-ca-cert", ".cer"},
    {"application/ynd.ms-pkipko", ".pko"},
    {"application/zip", ".zip"},
    {"audio/basic", ".au"},
    {"audio/mid", ".mid"},
    {"audio/mpeg", ".mp3"},
    {"audio/x-aiff", ".aif"},
    {"audio/x-mpegurl", ".m3u"},
    {"audio/x-pn-realaudio", ".ram"},
    {"audio/x-wav", ".wav"},
    {"image/bmp", ".bmp"},
    {"image/cis-cod", ".cod"},
    {"image/gif", ".gif"},
    {"image/ief", ".ief"},
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/pipeg", ".jfif"},
    {"image/svg+xml", ".svg"},
    {"image/tiff", ".tiff"},
    {"image/x-cmu-raster", ".ras"},
    {"image/x-cmx", ".cmx"},
    {"image/x-icon", ".ico"},
    {"image/x-portable-anymap", ".pnm"},
    {"image/x-portable-bitmap", ".pbm"},
    {"image/x-portable-graymap", ".pgm"},
    {"image/x-portable-pixmap", ".ppm"},
    {"image/x-rgb", ".rgb"},
    {"image/x-xbitmap", ".xbm"},
    {"image/x-xpixmap", ".xpm"},
    {"image/x-xwindowdump", ".xwd"},
    {"message/rfc822", ".mht"},
    {"text/css", ".css"},
    {"text/h323", ".323"},
    {"text/html", ".html"},
    {"text/iuls", ".uls"},
    {"text/plain", ".txt"},
    {"text/richtext", ".rtx"},
    {"text/scriptlet", ".sct"},
    {"text/tab-separated-values", ".tsv"},
    {"text/webviewhtml", ".htt"},
    {"text/x-component", ".htc"},
    {"text/x-setext", ".etx"},
    {"text/x-vcard", ".vcf"},
    {"video/mpeg", ".mpeg"},
    {"video/quicktime", ".mov"},
    {"video/x-la-asf", ".lsf"},
    {"video/x-ms-asf", ".asf"},
    {"video/x-msvideo", ".avi"},
    {"video/x-sgi-movie", ".movie"},
    {"x-world/x-vrml", ".vrml"},
};

// Longest name (in UTF-8 bytes) a download may get, leaving room for "._tmp" and the
// numbering of FreeFileName within the usual 255-byte limit.
constexpr qsizetype kMaxNameBytes = 200;

} // namespace

// Patterns are tried in order: double-quoted, single-quoted, bare up to ';', then the filename*=
// form. Example: filename*=UTF-8''report%20v2.pdf gives "report%20v2.pdf", still escaped, which
// nameFromResponse decodes later.
QByteArray ContentDispositionName(const QByteArray& headers)
{
    // Blank headers can hold no name.
    if (netcodecs::TrimBytes(headers).isEmpty())
        return {};
    // Every form below names "filename" (in any letter case, as the patterns match); most
    // responses have no such word, and four pattern runs over the headers cost more than
    // one look for it.
    if (!headers.toLower().contains("filename"))
        return {};
    // A quoted name ends at its closing quote, so that a following parameter (often
    // filename*=...) does not become part of it.
    QByteArray name = firstGroup("filename *= *\"([^\"\\n\\r]+)\"", headers);
    if (name.isEmpty())
        name = firstGroup("filename *= *'([^'\\n\\r]+)'", headers);
    if (name.isEmpty())
        name = netcodecs::TrimBytes(firstGroup("filename *= *([^\\n\\r;]+)", headers));
    if (name.isEmpty())
        name = netcodecs::TrimBytes(firstGroup("filename\\*=[\"']?[\\w-]+?''([^\\n\\r]+)[\"']?", headers));
    return name;
}

// Parameters after ';' are dropped and the type is lower-cased. Example: "Content-Type:
// image/JPEG; q=1" gives "image/jpeg", then ".jpg".
QByteArray ContentTypeExtension(const QByteArray& headers)
{
    const QByteArray type =
        netcodecs::TrimBytes(firstGroup("Content-Type: *([^\\n\\r;]+)", headers)).toLower();
    if (type.isEmpty())
        return {};
    // The first byte rules out most rows before a whole comparison.
    for (const TypeRow& row : kContentTypes) {
        // type is non-empty here, so type[0] is in range.
        if (row.type[0] == type[0] && type == row.type)
            return row.extension;
    }
    return {};
}

// Fewer than four bytes never match; only the formats listed below are recognised, and any other
// gives an empty result.
QByteArray SniffFileExtension(const QByteArray& b)
{
    if (b.size() < 4)
        return {};
    const auto u = [&](int i) { return uchar(b[i]); };
    if (u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF)
        return ".jpg";
    if (b.startsWith("BM"))
        return ".bmp";
    if (b.startsWith("GIF8"))
        return ".gif";
    if (u(0) == 0x0A && u(1) == 0x05 && u(2) == 0x01 && u(3) == 0x08)
        return ".pcx";
    if (u(0) == 0x89 && b.mid(1, 3) == "PNG")
        return ".png";
    if (b.startsWith("8BPS"))
        return ".psd";
    if (b.startsWith(QByteArrayView("II\x2A\x00", 4)) || b.startsWith(QByteArrayView("MM\x00\x2A", 4)))
        return ".tiff";
    if (b.startsWith("Rar!"))
        return ".rar";
    return {};
}

QByteArray UrlFileName(const QByteArray& url)
{
    if (netcodecs::TrimBytes(url).isEmpty())
        return {};
    QByteArray u = url;
    const qsizetype q = u.indexOf('?');
    if (q >= 0)
        u.truncate(q);
    const qsizetype cut = std::max({u.lastIndexOf('/'), u.lastIndexOf('\\'), u.lastIndexOf(':')});
    return u.mid(cut + 1);
}

// Scans back to the nearest '.', '/', '\\' or ':'; only a dot yields an extension. Example:
// "x.tar.gz" gives ".gz", and "a.b/c" gives nothing.
QString FileExtension(const QString& name)
{
    qsizetype last = -1;
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name.at(i);
        if (c == u'.' || c == u'/' || c == u'\\' || c == u':') {
            last = i;
            break;
        }
    }
    return (last >= 0 && name.at(last) == u'.') ? name.mid(last) : QString();
}

// Everything before the last dot of the trimmed name; a name without a dot is returned whole.
QString BaseName(const QString& name)
{
    const QString t = TrimControl(name);
    const qsizetype dot = t.lastIndexOf(u'.');
    return dot < 0 ? t : t.left(dot);
}

// Control characters and characters Windows forbids in names become '%' plus two lower-case hex
// digits. Example: "a:b" becomes "a%3ab".
QString SafeFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == '"' || u == '*' || u == '/' || u == ':' || u == '<' || u == '>' ||
            u == '?' || u == '\\' || u == '|')
            out += QStringLiteral("%%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A name that is empty or all dots falls back once; the recursive call gets an empty fallback, so
// it ends at "download" at worst.
QString ContainedFileName(const QString& name, const QString& fallback)
{
    QString n = TrimControl(SafeFileName(name));
    const bool onlyDots = std::all_of(n.cbegin(), n.cend(), [](QChar c) { return c == u'.'; });
    if (n.isEmpty() || onlyDots) {
        // Also stops when fallback equals name, which would only repeat the same failure.
        if (fallback.isEmpty() || fallback == name)
            return QStringLiteral("download");
        return ContainedFileName(fallback, QString());
    }
    // Over 200 UTF-8 bytes, the base is chopped one unit at a time and the extension kept, unless
    // it is over 16 bytes; a dangling high surrogate is then dropped.
    if (n.toUtf8().size() > kMaxNameBytes) {
        QString ext = FileExtension(n);
        if (ext.toUtf8().size() > 16)
            ext.clear();
        QString base = n.left(n.size() - ext.size());
        while (!base.isEmpty() && (base + ext).toUtf8().size() > kMaxNameBytes)
            base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
        n = base + ext;
    }
    return n;
}

// The base comes from proposed when it has one, with name's extension. Example: with "pic.jpg"
// taken and proposed "pic", "pic_1.jpg" is tried next. After 99999 tries the last candidate is
// returned.
QString FreeFileName(const QString& folder, const QString& name, const QString& proposed)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const QString ext = FileExtension(name);
    QString base = BaseName(proposed);
    if (base.isEmpty())
        base = BaseName(name);
    base = ContainedFileName(base, QStringLiteral("download"));
    QString candidate = base + ext;
    for (int n = 1; QFileInfo::exists(dir.filePath(candidate)) && n < 100000; ++n)
        candidate = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(ext);
    return candidate;
}

// Strict UTF-8 first, so valid UTF-8 header bytes are read as UTF-8; other bytes are widened from
// the working code page.
QString HeaderTextToWide(const QByteArray& bytes)
{
    const QString utf8 = DecodeUtf8(bytes, false);
    return utf8.isEmpty() ? ToWide(bytes) : utf8;
}

bool CopyLocalFile(const QString& source, const QString& destination)
{
    QFile in(source);
    // A missing or empty source counts as failure.
    if (!in.exists() || in.size() == 0 || !in.open(QIODevice::ReadOnly))
        return false;
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (out.write(buffer, got) != got)
            return false;
    }
    // Success depends on the final flush as well as on each write.
    return out.flush();
}

} // namespace mossgrove

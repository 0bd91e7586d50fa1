/*
 * Downloads the files an article's data items point to into a dated local folder, then rewrites
 * the item values to the URLs those files will have once published. DownloadArticleFiles sets up
 * one Job that is shared by every item: the folder, URL prefix, naming stamp, referer, and work
 * lists recording which source URLs were found, which failed, the target URLs, and the mapping
 * from source to target. Items holding markup are searched with patterns built from the collection
 * rule's attribute sign and its file types or URL fragments; items that are URL lists are fetched
 * line by line. Every download goes through fetch with retries, and a failure either ends the
 * article or, under forcepost, is noted and skipped.
 */
#include "engine/publish/attachments.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "base/records.h"
#include "engine/enginecontext.h"
#include "engine/publish/publishsteps.h"
#include "engine/publish/watermark.h"
#include "net/download.h"
#include "net/filenames.h"
#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace mossgrove {

namespace {

// The lists live for the whole article, so a URL already found or failed in an earlier item is not
// fetched again. fileUrls holds distinct target URLs, and its size numbers new file names.
struct WorkLists
{
    QStringList found;
    QStringList failed;
    QStringList fileUrls;
    QList<std::pair<QString, QString>> replacements; // source in lower case, new URL
};

// Holds references to the caller's context, article, plan and saved list, so a Job must not
// outlive the DownloadArticleFiles call that made it.
struct Job
{
    EngineContext& ctx;
    TRDataFile& file;
    const TRDataPlan& plan;
    QString folder; // with a trailing '/'
    QString urlPrefix;
    QString stamp;
    QByteArray referer;
    WorkLists lists;
    QList<SavedFile>& saved;
};

bool isAbsoluteUrl(const QString& text)
{
    // A scheme of letters and digits followed by "://".
    return RegexTest(QStringLiteral(R"(^([a-zA-Z0-9]+):\/\/)"), text);
}

bool isDrivePath(const QString& text)
{
    // A drive letter path such as "C:/" or "C:\".
    return RegexTest(QStringLiteral(R"(^[a-zA-Z]:(/|\\)[^/\\]?)"), text);
}

QString newName(const Job& job)
{
    // The ordinal is the count of fileUrls plus one, so it only advances when a file with a new
    // target URL has been recorded. Example: prename "img", id 7, stamp "05093010" and no files
    // yet give "img7050930101".
    return job.plan.prename + QString::number(job.file.id) + job.stamp +
           QString::number(job.lists.fileUrls.size() + 1);
}

// A name that can sit in the comma-separated file list and in a line-based job: the
// characters that separate entries there are replaced in the saved file's name.
QString listSafeName(const QString& folder, const QString& name)
{
    // Names without separator characters are returned untouched, and no rename is done.
    if (!name.contains(u',') && !name.contains(u'\r') && !name.contains(u'\n'))
        return name;
    QString safe = name;
    for (QChar& c : safe) {
        if (c == u',' || c == u'\r' || c == u'\n')
            c = u'_';
    }
    safe = FreeFileName(folder, safe, safe);
    // If the rename fails, the original name is kept so that the list still names the file that is
    // on disk.
    if (!QFile::rename(folder + name, folder + safe))
        return name;
    return safe;
}

void warnWatermark(int result)
{
    const QString w = WatermarkWarning(result);
    if (!w.isEmpty())
        LogLine(Pane::Info, w, LogColour::Purple);
}

// One file with its attempts; name in: proposed, out: saved. False when every attempt failed.
bool fetch(Job& job, const QString& url, QString& name, int mode)
{
    // Tries trymax times, or once when it is not positive. stop is checked before and after each
    // download, so a stopped run is not reported as a failed file.
    NetworkContext net = job.ctx.net();
    const int attempts = job.ctx.settings.base.trymax > 0 ? job.ctx.settings.base.trymax : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (job.ctx.run.stop)
            return false;
        // Each attempt starts from the proposed name, so a failed attempt cannot change the name
        // used by the next one.
        QString candidate = name;
        if (StartDownload(net, job.file.cj, ToNarrow(url), job.referer, candidate, mode, job.folder)) {
            name = listSafeName(job.folder, candidate);
            job.file.savedFiles.append(name);
            LogLine(Pane::Info, QStringLiteral("状态：文件保存为:"));
            LogLine(Pane::Info, QStringLiteral("      ") + job.folder + name);
            return true;
        }
        if (job.ctx.run.stop)
            return false;
        if (attempt + 1 < attempts)
            LogLine(Pane::Info, QStringLiteral("状态：下载失败，尝试重新下载"), LogColour::Green);
    }
    LogLine(Pane::Info, QStringLiteral("状态：文件下载失败"));
    return false;
}

void recordSaved(Job& job, const QString& source, const QString& name)
{
    // One target URL is listed and saved only once, even when several source URLs lead to it.
    // Every source still gets a replacement pair, lower-cased to suit the case-insensitive rewrite
    // later.
    const QString url = job.urlPrefix + name;
    if (!job.lists.fileUrls.contains(url)) {
        job.lists.fileUrls.append(url);
        job.saved.append({url, name});
    }
    job.lists.replacements.append({source.toLower(), url});
}

// False when the article must stop (a failure without forcepost).
bool failed(Job& job, const QString& url, qsizetype foundIndex)
{
    // Without forcepost, any failure ends the article. With forcepost, the URL joins failed so
    // delerrfile can strip it, and its found entry is blanked, leaving it only in failed.
    if (!job.plan.forcepost)
        return false;
    job.lists.failed.append(url);
    if (foundIndex >= 0)
        job.lists.found[foundIndex].clear();
    LogLine(Pane::Info, QStringLiteral("提示：已启用强制发布，继续处理本文"), LogColour::Green);
    return true;
}

// Works in two phases. First it collects group 1 of each match, trimmed, keeping only absolute
// URLs or drive paths not already found or failed. Because each one is appended to found at once,
// a URL repeated within the value is taken once. Then it downloads them. A stop breaks out and
// still returns true.
bool downloadMatched(Job& job, const QString& pattern, const QString& value, bool withExtension, int modeKeep,
                     int modeNew)
{
    QStringList taken;
    for (const QStringList& m : MatchAllGroups(pattern, value, true)) {
        if (m.size() < 2)
            continue;
        const QString candidate = TrimControl(m.at(1));
        if (!isAbsoluteUrl(candidate) && !isDrivePath(candidate))
            continue;
        if (job.lists.found.contains(candidate) || job.lists.failed.contains(candidate))
            continue;
        job.lists.found.append(candidate);
        taken.append(candidate);
    }
    for (const QString& url : taken) {
        ProcessMessages();
        if (job.ctx.run.stop)
            break;
        // With keepfilename the server-side mode modeKeep is used; otherwise modeNew applies to
        // the generated name.
        QString name = newName(job) + (withExtension ? UrlFileExtension(url) : QString());
        if (fetch(job, url, name, job.plan.keepfilename ? modeKeep : modeNew)) {
            recordSaved(job, url, name);
            warnWatermark(ApplyWatermark(job.file.key, job.folder + name, job.ctx.programFolder));
        } else if (job.ctx.run.stop) {
            break;
        } else if (!failed(job, url, job.lists.found.lastIndexOf(url))) {
            return false;
        }
    }
    return true;
}

QString extensions(const QString& filetype)
{
    // Yields one lower-cased alternative per non-blank line, ready for a regex alternation:
    // "JPG\r\ngif" gives "jpg|gif".
    QStringList parts;
    for (const QString& line : SplitLines(filetype)) {
        if (!TrimControl(line).isEmpty())
            parts.append(TrimControl(line).toLower());
    }
    return parts.join(u'|');
}

bool downloadLinked(Job& job, const QString& value)
{
    const TRDataCj& cj = job.file.cj;
    const QString exts = extensions(cj.filetype);
    // With no file types or no attribute sign there is nothing to look for, which is not a
    // failure.
    if (exts.isEmpty() || cj.filedownsign.isEmpty())
        return true;
    // Matches the sign, '=', an optional quote, then a value ending in one of the extensions and
    // followed by a quote, blank, "/>" or '>'. With sign "src" and type "jpg", src="a/b.jpg"
    // yields "a/b.jpg".
    const QString pattern = QStringLiteral("(?:") + cj.filedownsign +
                            QStringLiteral(R"() *= *["']?([^"'>]+\.(?:)") + exts +
                            QStringLiteral(R"())(?:"|'| |/>|>))");
    return downloadMatched(job, pattern, value, true, kNameFromServer, kNameAsProposed);
}

bool downloadPatterns(Job& job, const QString& value)
{
    const TRDataCj& cj = job.file.cj;
    if (cj.filedownurl.trimmed().isEmpty() || cj.filedownsign.isEmpty())
        return true;
    // Each non-blank line is a literal fragment, escaped, that must appear somewhere inside the
    // attribute value. The first line whose download ends the article stops the rest.
    for (const QString& line : SplitLines(cj.filedownurl)) {
        if (TrimControl(line).isEmpty())
            continue;
        const QString pattern = QStringLiteral("(?:") + cj.filedownsign +
                                QStringLiteral(R"() *= *["']?([^"'>]*)") + EscapeRulePattern(line) +
                                QStringLiteral(R"([^"'>]*)(?:"|'| |/>|>))");
        // Names get no extension here, so the new-name mode is one that adds an extension to the
        // proposed name.
        if (!downloadMatched(job, pattern, value, false, kNameFromServer, kNameProposedPlusExtension))
            return false;
    }
    return true;
}

bool downloadUrlItem(Job& job, const QString& value, const QString& extension)
{
    if (value.isEmpty())
        return true;
    QString text = value;
    // "#-0-#" separates pages in a value; here it is read as a line break, so every page's URLs
    // are fetched.
    text.replace(QStringLiteral("#-0-#"), QStringLiteral("\r\n"));
    for (const QString& raw : SplitLines(text)) {
        ProcessMessages();
        if (job.ctx.run.stop)
            break;
        const QString url = TrimControl(raw);
        if (url.isEmpty() || job.lists.found.contains(url) || job.lists.failed.contains(url))
            continue;
        // Unsupported addresses are logged and skipped; they count neither as found nor as failed.
        if (!isAbsoluteUrl(url) && !isDrivePath(url)) {
            LogLine(Pane::Info, QStringLiteral("状态：不支持下载") + url, LogColour::Grey);
            continue;
        }
        QString name = newName(job) + (extension.isEmpty() ? QString() : u'.' + extension);
        // With a configured extension, keepfilename takes the server's base name with that
        // extension, and otherwise the name already ends in it. Without one, keepfilename takes
        // the server's name, and otherwise the extension is added to the proposed name.
        const int mode = job.plan.keepfilename
                             ? (extension.isEmpty() ? kNameFromServer : kNameServerBaseProposedExtension)
                             : (extension.isEmpty() ? kNameProposedPlusExtension : kNameAsProposed);
        if (fetch(job, url, name, mode)) {
            warnWatermark(ApplyWatermark(job.file.key, job.folder + name, job.ctx.programFolder));
            recordSaved(job, url, name);
            // found records the URL only after success; a failure goes through failed with no
            // found entry to blank.
            job.lists.found.append(url);
        } else if (job.ctx.run.stop) {
            break;
        } else if (!failed(job, url, -1)) {
            return false;
        }
    }
    return true;
}

// Once failed URLs are removed, whole pages may be blank. Each page is trimmed and blank ones are
// dropped: "a#-0-# #-0-#b" becomes "a#-0-#b".
QString trimPages(const QString& value)
{
    if (!value.contains(QStringLiteral("#-0-#")))
        return TrimBlanks(value);
    QStringList pages;
    for (const QString& p : value.split(QStringLiteral("#-0-#"))) {
        const QString t = TrimBlanks(p);
        if (!t.isEmpty())
            pages.append(t);
    }
    return pages.join(QStringLiteral("#-0-#"));
}

} // namespace

QString DatePath(int format, const QDateTime& time, QChar separator)
{
    // Format 0, used when no date folder is wanted, and unknown formats give an empty path, so
    // callers can append the result unconditionally.
    if (format < 1 || format > 4)
        return {};
    const QDate d = time.date();
    // Fills digits from the right, so width 2 with value 3 gives "03". Negative values and years
    // of five or more digits fall back to general number formatting.
    const auto digits = [](int value, int width) {
        // Four-digit years (and every month and day) need no general number formatting.
        if (value >= 0 && value < (width == 4 ? 10000 : 100)) {
            char16_t text[4];
            for (int k = width - 1; k >= 0; --k, value /= 10)
                text[k] = static_cast<char16_t>(u'0' + value % 10);
            return QString(reinterpret_cast<const QChar*>(text), width);
        }
        return QString::number(value).rightJustified(width, u'0');
    };
    const QString yyyy = digits(d.year(), 4);
    const QString mm = digits(d.month(), 2);
    const QString dd = digits(d.day(), 2);
    switch (format) {
    case 1:
        return yyyy + mm + separator;
    case 2:
        return yyyy + mm + separator + dd + separator;
    case 3:
        return yyyy + separator + mm + separator + dd + separator;
    case 4:
        return yyyy + separator + mm + dd + separator;
    default:
        return {};
    }
}

QString UrlFileExtension(const QString& url)
{
    const QString path = RegexReplace(url, QStringLiteral(R"(\?.*)"), {}, false, true);
    const qsizetype cut = std::max(
        {path.lastIndexOf(u'.'), path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')});
    if (cut < 0 || path.at(cut) != u'.')
        return {};
    return path.mid(cut).toLower();
}

QString EscapeRegexText(const QString& text)
{
    // Used to place a failed URL literally inside a larger pattern.
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (c == QChar(0)) {
            out += QStringLiteral("\\0");
            continue;
        }
        if (QStringView(u"$()*+.?[\\]^{|}").contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

bool EnsureFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    // Something at path that is not a directory is reported as failure and never replaced.
    if (info.exists())
        return false;
    return QDir().mkpath(path);
}

bool DownloadArticleFiles(EngineContext& ctx, TRDataFile& file, const TRDataPlan& plan,
                          QList<SavedFile>& saved)
{
    // The outputs are cleared first, so an article with downloading off leaves empty lists.
    saved.clear();
    file.savedFiles.clear();
    if (!file.cj.down)
        return true;
    Job job{ctx, file, plan, {}, {}, {}, {}, {}, saved};
    // Names use the stored post time, while posttime is reset to now; both date paths below derive
    // from the new posttime, so the local and URL folders agree.
    job.stamp = file.storedPosttime.toString(QStringLiteral("ddhhmmss"));
    file.posttime = ctx.clock.now();

    // An empty setting falls back to an "upload" folder beside the program. Backslashes are
    // normalised and a trailing '/' is ensured, because file names are later appended to
    // job.folder directly.
    QString folder = plan.filepath.trimmed();
    if (folder.isEmpty())
        folder = QDir(ctx.programFolder).filePath(QStringLiteral("upload"));
    folder.replace(u'\\', u'/');
    if (!folder.endsWith(u'/'))
        folder += u'/';
    folder += DatePath(plan.ymdir, file.posttime, u'/');
    if (!EnsureFolder(folder)) {
        LogLine(Pane::Info, QStringLiteral("错误：创建下载文件夹失败"), LogColour::Red);
        return false;
    }
    job.folder = folder;
    file.downloadFolder = folder;
    // The URL date path follows the post's own format, which may differ from the local plan.ymdir.
    file.fileUrlDatePath = DatePath(file.post.ymupdir, file.posttime, u'/');
    QString prefix = file.post.URLfile;
    if (!prefix.isEmpty() && !prefix.endsWith(u'/'))
        prefix += u'/';
    job.urlPrefix = prefix + file.fileUrlDatePath;

    for (TRParaItem& item : file.items) {
        // Only items flagged as holding file links or as being file URLs are touched.
        if (!item.containsFiles && !item.isFileUrl)
            continue;
        // The referer is the page the item came from when pageIndex names a later page; index 0 or
        // an index out of range uses the article link.
        const QString pageUrl = item.pageIndex > 0 && item.pageIndex < file.pageUrls.size()
                                    ? file.pageUrls.at(item.pageIndex)
                                    : file.link;
        job.referer = item.noReferer ? QByteArray() : ToNarrow(pageUrl);
        if (item.containsFiles) {
            // Links by extension are fetched before pattern lines; a URL taken by the first step
            // is skipped by the second.
            if (!downloadLinked(job, item.value) || !downloadPatterns(job, item.value))
                return false;
            if (plan.delerrfile) {
                // failed accumulates over the article, so an item also loses the img or embed tags
                // of URLs that failed in earlier items.
                for (const QString& url : job.lists.failed) {
                    item.value = RegexReplace(item.value,
                                              QStringLiteral("<(img|embed)[^<]*?(?:") + file.cj.filedownsign +
                                                  QStringLiteral(") *=[^<]*?") + EscapeRegexText(url) +
                                                  QStringLiteral(R"([\s\S]*?>)"),
                                              {}, false, true);
                }
            }
        } else {
            if (!downloadUrlItem(job, item.value, item.extension.trimmed()))
                return false;
            if (plan.delerrfile) {
                for (const QString& url : job.lists.failed)
                    item.value = ReplaceNoCase(item.value, url, u"");
            }
        }
        // A sorted copy is applied, longest source first, so a URL that is a prefix of another
        // cannot rewrite part of the longer one. The pairs also accumulate, so later items get
        // earlier items' replacements.
        auto replacements = job.lists.replacements;
        std::stable_sort(replacements.begin(), replacements.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [source, target] : replacements)
            item.value = ReplaceNoCase(item.value, source, target);
        if (plan.delerrfile && item.trim && !job.lists.failed.isEmpty())
            item.value = trimPages(item.value);
        // A stop returns success, leaving the remaining items unrewritten and downloadedFiles
        // unset.
        if (ctx.run.stop)
            return true;
    }

    QStringList urls;
    for (const QString& u : job.lists.fileUrls) {
        if (!TrimControl(u).isEmpty())
            urls.append(TrimControl(u));
    }
    // Blank entries are dropped, and the rest end up comma-separated, for example "u1,u2".
    file.downloadedFiles =
        TrimBlanks(urls.join(QStringLiteral("\r\n"))).replace(QStringLiteral("\r\n"), QStringLiteral(","));
    return true;
}

} // namespace mossgrove

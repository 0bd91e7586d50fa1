/*
 * Turns a stored local path into page bytes: a plain file is read up to kMaxBodyBytes, and a
 * folder or wildcard pattern becomes a numbered text listing built by listFolder. ReadLocalSource
 * normalizes separators and splits the path into a folder and a pattern. listFolder only
 * enumerates and formats the entries, and it joins names straight onto the folder, so the folder
 * must end with '/'.
 */
#include "net/contentcoding.h"
#include "net/pagefetch.h"
#include "net/transfer.h"
#include "rules/codepage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mossgrove {

namespace {

const char* const kTimeFormat = "yyyy-MM-dd HH:mm:ss";

QByteArray listFolder(const QString& folder, const QString& pattern, bool* ok)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        *ok = false;
        return {};
    }
    // Entries come sorted by name, ignoring case, and hidden and system entries are included. An
    // existing folder with no matching entry still succeeds, with an empty listing.
    const QFileInfoList entries = dir.entryInfoList(
        QStringList{pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    QString out;
    int number = 0;
    for (const QFileInfo& entry : entries) {
        ++number;
        // The time is the entry's modification time in kTimeFormat.
        const QString time = entry.lastModified().toString(QLatin1String(kTimeFormat));
        out += QString::number(number) + QStringLiteral(".\r\n");
        if (entry.isDir()) {
            out += QStringLiteral("[Dir]\r\nName:  ") + entry.fileName() + QStringLiteral("\r\nPath:  ") +
                   folder + entry.fileName() + QStringLiteral("\r\nTime:  ") + time +
                   QStringLiteral("\r\n\r\n");
        } else {
            out += QStringLiteral("[File]\r\nName:  ") + entry.fileName() + QStringLiteral("\r\nPath:  ") +
                   folder + entry.fileName() + QStringLiteral("\r\nSize:  ") + QString::number(entry.size()) +
                   QStringLiteral("\r\nTime:  ") + time + QStringLiteral("\r\n\r\n");
        }
    }
    *ok = true;
    return ToNarrow(out);
}

} // namespace

std::optional<QByteArray> ReadLocalSource(const QByteArray& pathBytes)
{
    // Stored paths may use either separator.
    QString path = ToWide(pathBytes);
    path.replace(u'\\', u'/');
    // The path is cut after the later of the last '/' and the last ':', so a drive prefix such as
    // 'C:' counts as a separator.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u':'));
    const QString last = path.mid(cut + 1);
    if (!last.isEmpty() && !last.contains(u'?') && !last.contains(u'*')) {
        const QFileInfo info(path);
        if (info.isFile()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            QByteArray bytes = file.read(kMaxBodyBytes);
            if (file.error() != QFile::NoError)
                return std::nullopt;
            // Only the first kMaxBodyBytes are returned. A longer file is logged as truncated
            // rather than failing.
            if (!file.atEnd())
                WarnTruncatedBody(pathBytes);
            return bytes;
        }
        path += u'/';
    }
    if (path.endsWith(u'/'))
        path += u'*';
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    bool ok = false;
    QByteArray listing = listFolder(folder, path.mid(slash + 1), &ok);
    if (!ok)
        return std::nullopt;
    return listing;
}

} // namespace mossgrove

#pragma once

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QString>

namespace mossgrove {

struct EngineContext;
struct TRDataFile;
struct TRDataPlan;
struct SavedFile;

// The date folder of a format 1..4 (yyyymm, yyyymm/dd, yyyy/mm/dd, yyyy/mmdd), each part
// followed by separator; empty for 0 and unknown formats.
QString DatePath(int format, const QDateTime& time, QChar separator);

// The lower-case extension with its dot: the URL without its query, from the last "."
// when that dot comes after every "/", "\" and ":"; else empty.
QString UrlFileExtension(const QString& url);

// A backslash before every regular-expression metacharacter; NUL becomes an escaped "0".
QString EscapeRegexText(const QString& text);

// Creates the folder with its missing parents; false on any failure.
bool EnsureFolder(const QString& path);

// Downloads the files an article's data items reference, marks pictures, rewrites the
// values to the files' target URLs and fills the article's download folder, date path and
// file list. saved receives the files saved, in order.
bool DownloadArticleFiles(EngineContext& ctx, TRDataFile& file, const TRDataPlan& plan,
                          QList<SavedFile>& saved);

} // namespace mossgrove

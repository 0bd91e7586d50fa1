#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// The file name of a Content-Disposition header among the given header lines, or empty.
QByteArray ContentDispositionName(const QByteArray& headers);
// The extension (".pdf") for the Content-Type among the header lines, or empty.
QByteArray ContentTypeExtension(const QByteArray& headers);
// The extension the first bytes of a file reveal (JPEG, BMP, GIF, PCX, PNG, PSD, TIFF,
// RAR), or empty. Needs at least four bytes.
QByteArray SniffFileExtension(const QByteArray& firstBytes);
// The last path element of a URL, query removed.
QByteArray UrlFileName(const QByteArray& url);

// From the last "." to the end when that dot comes after every "/", "\" and ":".
QString FileExtension(const QString& name);
// The trimmed name without its extension.
QString BaseName(const QString& name);
// The nine characters a Windows file name cannot hold become %xx escapes, and so do
// control characters.
QString SafeFileName(const QString& name);

// A name that can only ever denote a file directly inside the download folder: made
// safe, never empty, "." or "..", and short enough for the file system (the extension
// is kept when it has to be shortened). fallback stands in for an unusable name.
QString ContainedFileName(const QString& name, const QString& fallback);

// name when folder holds no such file yet; otherwise the proposed name's base with the
// name's extension, and when that is taken too, numbered variants. An existing file is
// never chosen.
QString FreeFileName(const QString& folder, const QString& name, const QString& proposed);

// Header bytes as text: UTF-8 when they are valid UTF-8, else the working code page.
QString HeaderTextToWide(const QByteArray& bytes);

// Copies a non-empty file, replacing the destination.
bool CopyLocalFile(const QString& source, const QString& destination);

} // namespace mossgrove

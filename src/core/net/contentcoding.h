#pragma once

#include <QByteArray>

namespace mossgrove {

// The most a body may hold in memory, received or after decompression; more is cut
// off (with a warning in the work log) instead of exhausting memory.
inline constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

// Undoes a gzip or deflate content encoding named in the Content-Encoding value. A
// body that does not decode is returned as received. *truncated is set when the
// decoded body reached kMaxBodyBytes and was cut there.
QByteArray DecodeContentEncoding(const QByteArray& body, const QByteArray& contentEncoding,
                                 bool* truncated = nullptr);

// Deletes NUL bytes and turns UTF-8 no-break spaces (C2 A0) into blanks.
QByteArray CleanReceivedText(QByteArray body);

} // namespace mossgrove

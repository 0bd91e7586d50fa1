#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace mossgrove {

// The working narrow code page. GB18030 is byte-identical to GBK for every GBK
// character and can represent every other character too, so nothing is lost.
QByteArray ToNarrow(const QString& text);
QString ToWide(QByteArrayView narrow);
// ToWide, and whether ToNarrow of the result gives exactly these bytes back, so that a
// caller holding both forms may skip converting the text again. False for bytes that are
// no text of the code page (they decode to a substitute) and for any character whose
// bytes the code page writes another way.
QString ToWide(QByteArrayView narrow, bool* roundTrips);
// Valid UTF-8 straight to the narrow code page: ToNarrow of what the lenient UTF-8
// decoding gives, without the wide text between. Nothing when the bytes are not valid
// UTF-8 or begin with a byte-order mark.
std::optional<QByteArray> Utf8ToNarrow(QByteArrayView utf8);
// ToNarrow(text).size(), without building the bytes.
qsizetype NarrowSize(QStringView text);

// Lines as a classic string list reads them: CR LF, LF or CR end a line, and a
// final line break does not start another (empty) line.
QStringList SplitLines(const QString& text);

// Leading and trailing characters with codes up to 0x20 removed (the classic Trim,
// which unlike QString::trimmed leaves other Unicode blanks alone).
QString TrimControl(const QString& text);

} // namespace mossgrove

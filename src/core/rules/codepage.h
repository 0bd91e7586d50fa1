#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// The working narrow code page. GB18030 is byte-identical to GBK for every GBK
// character and can represent every other character too, so nothing is lost.
QByteArray ToNarrow(const QString& text);
QString ToWide(QByteArrayView narrow);
// ToNarrow(text).size(), without building the bytes.
qsizetype NarrowSize(QStringView text);

// Lines as a classic string list reads them: CR LF, LF or CR end a line, and a
// final line break does not start another (empty) line.
QStringList SplitLines(const QString& text);

// Leading and trailing characters with codes up to 0x20 removed (the classic Trim,
// which unlike QString::trimmed leaves other Unicode blanks alone).
QString TrimControl(const QString& text);

} // namespace mossgrove

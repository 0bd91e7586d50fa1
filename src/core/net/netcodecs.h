#pragma once

#include <QByteArray>

namespace mossgrove::netcodecs {

// Bytes up to 0x20 removed from both ends (the classic Trim on narrow text).
QByteArray TrimBytes(const QByteArray& text);

// Numeric and named character references decoded, on narrow text.
QByteArray DecodeCharacterReferences(const QByteArray& text);

} // namespace mossgrove::netcodecs

#pragma once

#include "net/encodinglabels.h"

#include <QByteArray>
#include <QString>

namespace mossgrove {

// A label the web's table does not name, looked up among the converters ICU knows:
// Legacy with ICU's name for it when the page can be read as declared, Utf8 for the
// Unicode forms, WorkingPage for the GB2312/GBK family, Unknown otherwise (no such converter, or one whose
// bytes do not keep ASCII as ASCII: the declaration itself was read as ASCII, so such a page cannot be in it,
// and the escape-based ones could carry markup past filters).
LabelDecoding IcuEncodingForLabel(const QByteArray& key);

// Bytes decoded by the ICU converter of that name; undecodable bytes become U+FFFD.
// Empty when ICU has no converter of that name.
QString DecodeWithIcu(const char* name, const QByteArray& bytes);

} // namespace mossgrove

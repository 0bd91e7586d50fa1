#include "net/netcodecs.h"

#include "rules/codecs.h"
#include "rules/codepage.h"

namespace mossgrove::netcodecs {

QByteArray TrimBytes(const QByteArray& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && uchar(text[b]) <= 0x20)
        ++b;
    while (e > b && uchar(text[e - 1]) <= 0x20)
        --e;
    return text.mid(b, e - b);
}

QByteArray DecodeCharacterReferences(const QByteArray& text)
{
    // Only text with a reference makes the round trip through wide text.
    if (!text.contains('&'))
        return text;
    return ToNarrow(DecodeNumericEntities(ToWide(text)));
}

} // namespace mossgrove::netcodecs

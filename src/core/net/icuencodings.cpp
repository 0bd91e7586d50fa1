#include "net/icuencodings.h"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace mossgrove {

namespace {

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's own substitution writes U+001A for a single unmapped byte of some code pages, a
// control character no byte of the page meant.
void writeReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* error)
{
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return;
    static const UChar replacement = 0xFFFD;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

QString decode(UConverter* converter, const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, writeReplacement, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status) || bytes.isEmpty())
        return {};
    // No byte gives more than two UTF-16 units in a stateless converter.
    QString out(bytes.size() * 2 + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                         bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return {};
    out.truncate(length);
    // Control codes 0x80-0x9F that some tables map bytes to are no text a page means.
    for (QChar& c : out) {
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F)
            c = QChar(0xFFFD);
    }
    return out;
}

bool keepsAscii(UConverter* converter)
{
    // Backslash and tilde are yen and overline in some Japanese tables; markup needs neither.
    QByteArray ascii;
    for (char c = 0x20; c < 0x7F; ++c) {
        if (c != '\\' && c != '~')
            ascii += c;
    }
    return decode(converter, ascii) == QString::fromLatin1(ascii);
}

} // namespace

LabelDecoding IcuEncodingForLabel(const QByteArray& key)
{
    using K = LabelDecoding::Kind;
    if (key.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // The alias table's own spelling lives as long as ICU's data does.
    const char* name = ucnv_getAlias(key.constData(), 0, &status);
    if (U_FAILURE(status) || !name)
        return {};
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status) || !converter)
        return {};
    switch (ucnv_getType(converter.get())) {
    case UCNV_UTF8:
    case UCNV_CESU8:
    case UCNV_UTF16:
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF32:
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
        // As for the UTF-16 labels: a declaration written in ASCII cannot mean them.
        return {K::Utf8, nullptr};
    case UCNV_SBCS:
    case UCNV_DBCS:
    case UCNV_MBCS:
    case UCNV_LATIN_1:
    case UCNV_US_ASCII:
        if (!keepsAscii(converter.get()))
            return {};
        // euc-cn, cp936 and the like are the GBK family: pages so labelled use GBK's
        // characters beyond GB2312 too, which the working code page reads.
        if (decode(converter.get(), QByteArrayLiteral("\xD6\xD0\xB0\xA1")) == QStringLiteral("中啊"))
            return {K::WorkingPage, nullptr};
        return {K::Legacy, name};
    default:
        return {};
    }
}

QString DecodeWithIcu(const char* name, const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status) || !converter)
        return {};
    return decode(converter.get(), bytes);
}

} // namespace mossgrove

#include "engine/publish/targetcodec.h"

#include "net/charset.h"
#include "rules/codecs.h"
#include "rules/codepage.h"
#include "run/log.h"

#include <QStringDecoder>
#include <memory>
#include <mutex>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace mossgrove {

namespace {

constexpr int kBig5 = 950;

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};

QByteArray toBig5(const QString& text)
{
    return EncodeWithReferences(text, "windows-950");
}

// Target sites of the GBK family read strict GBK (code page 936): the working text's
// GB18030 four-byte sequences are not GBK.
QByteArray toGbk(const QString& text)
{
    return EncodeWithReferences(text, "windows-936");
}

// Narrow working-code-page bytes read as Big5.
QString fromBig5(const QByteArray& bytes)
{
    return QString::fromUtf8(CodePageToUtf8(bytes, kBig5));
}

} // namespace

QByteArray EncodeWithReferences(const QString& text, const char* codePage)
{
    if (text.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(codePage, &status));
    if (U_FAILURE(status))
        return ToNarrow(text);
    // Only round-trip mappings: a character the code page merely resembles is sent as a
    // reference too, so the target reads back exactly what was sent.
    ucnv_setFallback(converter.get(), false);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr,
                          &status);
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const int32_t length = int32_t(text.size());
    // A reference takes at most ten bytes per UTF-16 unit ("&#1114111;" for a pair).
    QByteArray out(qsizetype(length) * 10 + 16, Qt::Uninitialized);
    const int32_t written =
        ucnv_fromUChars(converter.get(), out.data(), int32_t(out.size()), source, length, &status);
    if (U_FAILURE(status))
        return ToNarrow(text);
    out.truncate(written);
    return out;
}

QString ConvertChinese(const QString& text, bool toTraditional)
{
    if (text.isEmpty())
        return text;
    // Creating a transliterator parses its rules, which is slow; one of each is kept.
    // ICU transliterators are not safe for concurrent use, hence the lock.
    static std::mutex lock;
    static std::unique_ptr<icu::Transliterator> toHant, toHans;
    std::lock_guard guard(lock);
    std::unique_ptr<icu::Transliterator>& t = toTraditional ? toHant : toHans;
    if (!t) {
        UErrorCode status = U_ZERO_ERROR;
        t.reset(icu::Transliterator::createInstance(toTraditional ? "Hans-Hant" : "Hant-Hans", UTRANS_FORWARD,
                                                    status));
        if (U_FAILURE(status))
            t.reset();
        if (!t)
            return text;
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    t->transliterate(u);
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

QByteArray EncodeForTarget(bool translated, int codePage, const QString& text)
{
    const auto utf8 = [&] { return text.toUtf8(); };
    switch (codePage) {
    case 1:
        return utf8();
    case 2:
        return toBig5(ConvertChinese(text, true));
    case 3:
        if (translated)
            return toGbk(text);
        return toGbk(ConvertChinese(fromBig5(ToNarrow(text)), false));
    case 4:
        return translated ? utf8() : CodePageToUtf8(ToNarrow(text), kBig5);
    case 5:
        return translated ? utf8() : CodePageToUtf8(ToNarrow(text), 20932);
    case 6:
        return translated ? utf8() : CodePageToUtf8(ToNarrow(text), 932);
    case 7:
        return translated ? utf8() : CodePageToUtf8(ToNarrow(text), 50932);
    case 8:
        return translated ? utf8() : ConvertChinese(text, true).toUtf8();
    case 9:
        return translated ? utf8() : ConvertChinese(fromBig5(ToNarrow(text)), false).toUtf8();
    default:
        return toGbk(text);
    }
}

QString DecodeAnswerText(const QByteArray& raw)
{
    QString text;
    if (DeclaredCharset(raw).trimmed().compare("utf-8", Qt::CaseInsensitive) == 0) {
        text = DecodeUtf8(raw, true);
    } else {
        text = DecodeUtf8(raw, false);
        if (text.isEmpty())
            text = ToWide(raw);
    }
    return TrimControl(text);
}

QString DecodeResponse(const QByteArray& raw)
{
    const QString text = DecodeAnswerText(raw);
    LogLine(Pane::Result, text + QStringLiteral("\r\n"));
    return ToWide(TrimQuestionMarks(ToNarrow(text)));
}

} // namespace mossgrove

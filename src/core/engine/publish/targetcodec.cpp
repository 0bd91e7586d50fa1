#include "engine/publish/targetcodec.h"

#include "base/log.h"
#include "net/charset.h"
#include "rules/codecs.h"
#include "rules/codepage.h"

#include <QStringDecoder>
#include <memory>
#include <mutex>
#include <string>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <utility>
#include <vector>

namespace mossgrove {

namespace {

constexpr int kBig5 = 950;

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Code page 950 as readers of it know it: its user-defined areas hold what other Big5
// variants (HKSCS above all) put there, so a Private Use character sent as those bytes
// reaches a code page 950 reader as nothing and a Big5-HKSCS reader as another character.
QByteArray toBig5(const QString& text)
{
    return EncodeWithReferences(text, "windows-950", PrivateUse::AsReferences);
}

// Target sites of the GBK family read strict GBK (code page 936): the working text's
// GB18030 four-byte sequences are not GBK.
QByteArray toGbk(const QString& text)
{
    return EncodeWithReferences(text, "windows-936", PrivateUse::AsBytes);
}

// Narrow working-code-page bytes read as Big5.
QString fromBig5(const QByteArray& bytes)
{
    return QString::fromUtf8(CodePageToUtf8(bytes, kBig5));
}

// Every character the code page lacks becomes a decimal reference. ICU's own escaping
// callback silently drops the default-ignorable ones (U+FEFF, U+200B, U+2060 ...), and a
// page assembled from files with byte-order marks carries them mid-text.
void writeReference(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 codePoint,
                    UConverterCallbackReason reason, UErrorCode* error)
{
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return; // reset, close and clone calls
    const QByteArray reference = "&#" + QByteArray::number(int(codePoint)) + ';';
    *error = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, reference.constData(), int32_t(reference.size()), 0, error);
}

// Every field of every article goes through here, a few each time: opening a converter
// costs more than converting a title, so each thread keeps one per code page. A converter
// is reset before each use, so nothing of one text carries over into the next.
UConverter* referenceConverter(const char* codePage)
{
    using Owned = std::unique_ptr<UConverter, ConverterCloser>;
    thread_local std::vector<std::pair<std::string, Owned>> converters;
    for (auto& [name, converter] : converters) {
        if (name == codePage) {
            ucnv_resetFromUnicode(converter.get());
            return converter.get();
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    Owned converter(ucnv_open(codePage, &status));
    if (U_FAILURE(status))
        return nullptr;
    // Only round-trip mappings: a character the code page merely resembles is sent as a
    // reference too, so the target reads back exactly what was sent.
    ucnv_setFallback(converter.get(), false);
    ucnv_setFromUCallBack(converter.get(), writeReference, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    converters.emplace_back(codePage, std::move(converter));
    return converters.back().second.get();
}

} // namespace

QByteArray EncodeWithReferences(const QString& text, const char* codePage, PrivateUse privateUse)
{
    if (text.isEmpty())
        return {};
    UConverter* converter = referenceConverter(codePage);
    if (!converter)
        return ToNarrow(text);
    UErrorCode status = U_ZERO_ERROR;

    QByteArray out;
    out.reserve(text.size() * 2 + 16);
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    // Runs the converter may write go through it whole; a Private Use character that must
    // not become bytes is written as a reference between runs.
    const auto convert = [&](qsizetype from, qsizetype to) {
        if (from >= to)
            return true;
        // A reference takes at most ten bytes per UTF-16 unit ("&#1114111;" for a pair).
        const qsizetype start = out.size();
        out.resize(start + (to - from) * 10 + 16);
        const int32_t written = ucnv_fromUChars(converter, out.data() + start, int32_t(out.size() - start),
                                                units + from, int32_t(to - from), &status);
        if (U_FAILURE(status))
            return false;
        out.truncate(start + written);
        return true;
    };
    qsizetype run = 0;
    if (privateUse == PrivateUse::AsReferences) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < 0xE000 || c > 0xF8FF)
                continue;
            if (!convert(run, i))
                return ToNarrow(text);
            out += "&#" + QByteArray::number(int(c)) + ';';
            run = i + 1;
        }
    }
    if (!convert(run, text.size()))
        return ToNarrow(text);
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

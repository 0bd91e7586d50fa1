#include "net/charset.h"

#include "net/encodinglabels.h"
#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/regex.h"

#include <QStringDecoder>
#include <optional>
#include <utility>

namespace mossgrove {

namespace {

QByteArray firstGroup(const QByteArray& pattern, const QByteArray& subject)
{
    QByteArray group;
    ForEachMatch(pattern, subject, false, [&](const RegexMatch& m) {
        group = m.group(1);
        return false;
    });
    return group.toLower();
}

const QByteArray kMetaPattern =
    QByteArrayLiteral("<meta [^>]*?charset *?=(?:\"|'| )*?([\\w-]+?)(?:\"|'| |/>|>)");
const QByteArray kXmlPattern =
    QByteArrayLiteral("<\\?xml [^>]*?encoding *?=(?:\"|'| )*?([\\w-]+?)(?:\"|'| |/>|>)");

// The text a declared label gives, as browsers read it; nothing when the page is read
// the usual way (the GBK family, and labels nobody knows).
std::optional<QString> decodeDeclared(const QByteArray& label, const QByteArray& bytes)
{
    const LabelDecoding d = EncodingForLabel(label);
    switch (d.kind) {
    case LabelDecoding::Kind::Utf8:
        return DecodeUtf8(bytes, true);
    case LabelDecoding::Kind::Legacy:
        return DecodeLegacyEncoding(d.encoding, bytes);
    case LabelDecoding::Kind::Replacement:
        // Encodings browsers refuse to read (they can smuggle markup past filters).
        return bytes.isEmpty() ? QString() : QString(QChar(0xFFFD));
    case LabelDecoding::Kind::WorkingPage:
    case LabelDecoding::Kind::Unknown:
        break;
    }
    return std::nullopt;
}

QByteArray trimmedBytes(const QByteArray& bytes)
{
    qsizetype b = 0;
    qsizetype e = bytes.size();
    while (b < e && uchar(bytes[b]) <= 0x20)
        ++b;
    while (e > b && uchar(bytes[e - 1]) <= 0x20)
        --e;
    return (b == 0 && e == bytes.size()) ? bytes : bytes.mid(b, e - b);
}

bool startsWithByteOrderMark(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

// Bytes of ASCII and whole two-byte characters of the working code page are already its
// narrow form: every such pair reads as one character that writes back as the same pair.
// Anything else (four-byte characters, stray bytes) is left to the general decoding.
bool wholeDoubleByteText(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = s[i];
        if (b < 0x80)
            continue;
        if (b == 0x80 || b == 0xFF || i + 1 == n)
            return false;
        const uchar t = s[++i];
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return false;
    }
    return true;
}

// The narrow form of DecodePageText(bytes, charset) when it can be had without the wide
// text: trimming blanks and control characters works the same on either form, as no byte
// of a multi-byte character is one of them.
std::optional<QByteArray> narrowDirectly(const QByteArray& bytes, int charset)
{
    if (charset == 1)
        return Utf8ToNarrow(bytes);
    if (charset != 0)
        return wholeDoubleByteText(bytes) ? std::optional(trimmedBytes(bytes)) : std::nullopt;
    for (const QByteArray& pattern : {kMetaPattern, kXmlPattern}) {
        const LabelDecoding d = EncodingForLabel(firstGroup(pattern, bytes));
        if (d.kind == LabelDecoding::Kind::Utf8)
            return Utf8ToNarrow(bytes);
        if (d.kind == LabelDecoding::Kind::Legacy || d.kind == LabelDecoding::Kind::Replacement)
            return std::nullopt;
    }
    if (startsWithByteOrderMark(bytes))
        return std::nullopt;
    if (const std::optional<QByteArray> utf8 = Utf8ToNarrow(bytes)) {
        QByteArray trimmed = trimmedBytes(*utf8);
        return trimmed.isEmpty() ? std::nullopt : std::optional(std::move(trimmed));
    }
    return wholeDoubleByteText(bytes) ? std::optional(trimmedBytes(bytes)) : std::nullopt;
}

} // namespace

DecodedPage DecodePage(const QByteArray& bytes, int charset)
{
    if (std::optional<QByteArray> narrow = narrowDirectly(bytes, charset)) {
        QString text = ToWide(*narrow);
        return {std::move(text), std::move(*narrow)};
    }
    QString text = DecodePageText(bytes, charset);
    QByteArray narrow = ToNarrow(text);
    return {std::move(text), std::move(narrow)};
}

QString DecodeUtf8(const QByteArray& bytes, bool lenient)
{
    if (bytes.isEmpty())
        return {};
    if (!lenient)
        return DecodeUtf8Strict(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray DeclaredCharset(const QByteArray& bytes)
{
    QByteArray name = firstGroup(kMetaPattern, bytes);
    if (name.isEmpty())
        name = firstGroup(kXmlPattern, bytes);
    return name;
}

QString DecodePageText(const QByteArray& bytes, int charset)
{
    if (charset == 1)
        return DecodeUtf8(bytes, true);
    if (charset != 0)
        return TrimControl(ToWide(bytes));

    for (const QByteArray& pattern : {kMetaPattern, kXmlPattern}) {
        if (auto text = decodeDeclared(firstGroup(pattern, bytes), bytes))
            return *text;
    }
    // Nothing usable declared: the working code page, unless the bytes are valid UTF-8
    // (an undeclared UTF-8 page). GB18030 holds every character, so the round trip
    // through the working code page loses nothing.
    const QString utf8 = TrimControl(DecodeUtf8(bytes, false));
    if (!utf8.isEmpty())
        return utf8;
    return TrimControl(ToWide(bytes));
}

} // namespace mossgrove

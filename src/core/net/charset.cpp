#include "net/charset.h"

#include "net/encodinglabels.h"
#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/regex.h"

#include <QStringDecoder>
#include <optional>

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

} // namespace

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

#include "net/charset.h"

#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/regex.h"

#include <QStringDecoder>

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

// Names read as the working code page (or as valid UTF-8 when the bytes are): the GBK
// family, plain ASCII, and the Unicode names that cannot describe a page whose
// declaration was readable as ASCII.
bool isWorkingFamily(const QByteArray& name)
{
    static const char* names[] = {"gb2312",     "gbk",      "gb18030",  "x-gbk",  "cp936", "euc-cn",
                                  "gb_2312-80", "csgb2312", "us-ascii", "ascii",  "utf8",  "unicode",
                                  "utf-16",     "utf-16le", "utf-16be", "utf-32", "ucs-2"};
    for (const char* n : names) {
        if (name == n)
            return true;
    }
    return false;
}

// A declared character set other than UTF-8 and the GBK family that the converter
// knows; empty when the page should be read the usual way.
QByteArray foreignCharset(const QByteArray& name)
{
    if (name.isEmpty() || name == "utf-8" || isWorkingFamily(name))
        return {};
    // Web content labelled Latin-1 is windows-1252 in practice.
    if (name == "iso-8859-1" || name == "latin1" || name == "l1")
        return "windows-1252";
    QStringDecoder probe(name.constData());
    return probe.isValid() ? name : QByteArray();
}

QString decodeWith(const QByteArray& charsetName, const QByteArray& bytes)
{
    QStringDecoder decoder(charsetName.constData(), QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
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
        const QByteArray name = firstGroup(pattern, bytes);
        if (name == "utf-8")
            return DecodeUtf8(bytes, true);
        const QByteArray foreign = foreignCharset(name);
        if (!foreign.isEmpty())
            return decodeWith(foreign, bytes);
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

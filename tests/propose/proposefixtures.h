#pragma once

// The list and article pages of the proposal tests, in either code page: the GBK copy is
// the UTF-8 page re-declared and encoded as a GBK site sends it, then decoded as the
// engine decodes every fetched page.

#include "net/charset.h"
#include "net/urlops.h"
#include "rules/codepage.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <string>

namespace mossgrove::test {

inline const char* const kLayouts[] = {"ul", "table", "cards", "dl", "dates", "ads"};

inline QString FixturePath(const QString& layout, const QString& file)
{
    return QStringLiteral(MOSSGROVE_TEST_FIXTURES "/propose/") + layout + u'/' + file;
}

inline QByteArray ReadFixture(const QString& layout, const QString& file)
{
    QFile f(FixturePath(layout, file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The page bytes as a site in that code page serves them.
inline QByteArray PageBytes(const QString& layout, const QString& file, bool gbk)
{
    const QByteArray utf8 = ReadFixture(layout, file);
    if (!gbk)
        return utf8;
    QString text = QString::fromUtf8(utf8);
    text.replace(QStringLiteral("charset=utf-8"), QStringLiteral("charset=gbk"));
    return ToNarrow(text);
}

// The page text as the engine decodes it.
inline QString PageText(const QString& layout, const QString& file, bool gbk)
{
    return DecodePageText(PageBytes(layout, file, gbk), 0);
}

// The article links a list page holds, as the engine composes them against its address.
inline QStringList ExpectedLinks(const QString& layout, const QString& file, const QString& pageUrl)
{
    QStringList out;
    for (const QString& line : QString::fromUtf8(ReadFixture(layout, file)).split(u'\n', Qt::SkipEmptyParts))
        out << ToWide(ResolveUrl(TidyUrl(ToNarrow(line.trimmed())), ToNarrow(pageUrl)));
    return out;
}

inline std::string S(const QString& s)
{
    return s.toStdString();
}

} // namespace mossgrove::test

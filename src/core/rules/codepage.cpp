#include "rules/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace mossgrove {

QByteArray ToNarrow(const QString& text)
{
    // One converter per thread: opening an ICU converter costs far more than a short conversion.
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    if (text.isEmpty())
        return {};
    return encoder.encode(text);
}

QString ToWide(const QByteArray& narrow)
{
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    if (narrow.isEmpty())
        return {};
    return decoder.decode(narrow);
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString TrimControl(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

} // namespace mossgrove

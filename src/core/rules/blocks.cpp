/*
 * Pulls named <@name@>body<@/name@> entries out of stored text. ExtractBlock builds a lazy regex
 * for a name, caches it per thread, and returns its first capture. SplitBlocks inserts a separator
 * wherever a closing tag is followed, across line breaks only, by the next opening tag. It then
 * splits on that separator, reads each piece's name and hands the piece to ExtractBlock.
 */
#include "rules/blocks.h"

#include "rules/codepage.h"
#include "rules/markup.h"

#include <QHash>

namespace mossgrove {

QString ExtractBlock(const QString& name, const QString& text)
{
    // The same few names (items, tidy groups, page levels) are asked for with every
    // article: their patterns are kept per thread instead of being escaped anew.
    thread_local QHash<QString, QString> patterns;
    auto it = patterns.constFind(name);
    if (it == patterns.cend()) {
        // The whole cache is dropped at 256 names, so a stream of distinct names cannot grow it
        // without bound.
        if (patterns.size() >= 256)
            patterns.clear();
        const QString escaped = EscapeRulePattern(name);
        it = patterns.insert(name, QStringLiteral("<@") + escaped + QStringLiteral("@>([\\s\\S]*?)<@/") +
                                       escaped + QStringLiteral("@>"));
    }
    return MatchFirstGroup(*it, text, true);
}

QList<NamedBlock> SplitBlocks(const QString& text)
{
    QList<NamedBlock> blocks;
    if (!text.contains(QStringLiteral("<@"), Qt::CaseInsensitive))
        return blocks;
    // The separator goes in only where nothing but CR or LF lies between a closing tag and the
    // next "<@". Blocks with other text between them stay in one piece, and only the first of them
    // is read.
    const QByteArray marked =
        RegexReplaceNarrow(ToNarrow(text), QByteArrayLiteral("<@/([\\s\\S]*?)@>[\\n\\r]*?<@"),
                           QByteArrayLiteral("<@/$1@><%~%><@"), true, true);
    for (const QByteArray& piece : SplitBySeparator(marked, QByteArrayLiteral("<%~%>"))) {
        const QString wide = ToWide(piece);
        const QString name = TrimControl(MatchFirstGroup(QStringLiteral("<@([\\s\\S]*?)@>"), wide, true));
        // A piece with no opening tag, or only control characters in its name, gives an empty name
        // and is skipped.
        if (name.isEmpty())
            continue;
        blocks.append({name, ExtractBlock(name, wide)});
    }
    return blocks;
}

} // namespace mossgrove

#include "rules/blocks.h"

#include "rules/codepage.h"
#include "rules/markup.h"

namespace mossgrove {

QString ExtractBlock(const QString& name, const QString& text)
{
    const QString escaped = EscapeRulePattern(name);
    const QString pattern =
        QStringLiteral("<@") + escaped + QStringLiteral("@>([\\s\\S]*?)<@/") + escaped + QStringLiteral("@>");
    return MatchFirstGroup(pattern, text, true);
}

QList<NamedBlock> SplitBlocks(const QString& text)
{
    QList<NamedBlock> blocks;
    if (!text.contains(QStringLiteral("<@"), Qt::CaseInsensitive))
        return blocks;
    const QByteArray marked =
        RegexReplaceNarrow(ToNarrow(text), QByteArrayLiteral("<@/([\\s\\S]*?)@>[\\n\\r]*?<@"),
                           QByteArrayLiteral("<@/$1@><%~%><@"), true, true);
    for (const QByteArray& piece : SplitBySeparator(marked, QByteArrayLiteral("<%~%>"))) {
        const QString wide = ToWide(piece);
        const QString name = TrimControl(MatchFirstGroup(QStringLiteral("<@([\\s\\S]*?)@>"), wide, true));
        if (name.isEmpty())
            continue;
        blocks.append({name, ExtractBlock(name, wide)});
    }
    return blocks;
}

} // namespace mossgrove

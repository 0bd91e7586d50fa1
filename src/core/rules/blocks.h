#pragma once

#include <QList>
#include <QString>

namespace mossgrove {

// Several stored fields hold a list of named texts as <@name@>body<@/name@> entries,
// usually one per line.
struct NamedBlock
{
    QString name;
    QString body;
};

// Body of the first block of that name (ASCII case ignored), untrimmed; empty when absent.
QString ExtractBlock(const QString& name, const QString& text);

// Every block in order. Blocks must be separated by line breaks only; a block whose
// name is blank is skipped.
QList<NamedBlock> SplitBlocks(const QString& text);

} // namespace mossgrove

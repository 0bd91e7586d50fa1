#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace mossgrove::propose {

// Where an item's value lies in one sample's source.
struct ValueSpan
{
    int begin = -1;
    int end = -1;
    bool valid() const { return begin >= 0 && end >= begin; }
};

// A data item rule prefix<%content%>suffix for the spans: the prefix is text that
// stands before the value on every sample and occurs once on each; the suffix stands
// after it on every sample, is the first of its kind after the value's start, and occurs
// once where that can be had. Empty when the samples share no such text. Every rule is
// checked by the engine's own item matching before it is returned.
QString ContextRule(const QStringList& sources, const QList<ValueSpan>& spans);

// What the item rule gives on each source, as the article stage extracts it.
QStringList ItemValues(const QString& name, const QString& rule, const QStringList& sources);

} // namespace mossgrove::propose

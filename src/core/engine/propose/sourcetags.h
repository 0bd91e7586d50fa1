#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace mossgrove::propose {

// The page source as the rules see it: tags and the text between them, each with its
// place in the text. Rules are written from these spans, so that what they quote is
// exactly what the page holds (attribute order, quotes and blanks included).
struct SourceAttr
{
    QString name;        // lower case
    int valueBegin = -1; // offsets in the source; -1 for an attribute without a value
    int valueEnd = -1;
};

struct SourceTag
{
    enum class Kind
    {
        Start,
        End,
        Text,
        Other // comments, doctype, script and style bodies
    };
    Kind kind = Kind::Other;
    int begin = 0;
    int end = 0;  // one past the last character
    QString name; // lower case, for Start and End
    QList<SourceAttr> attrs;
};

class SourceTags
{
public:
    explicit SourceTags(const QString& source);

    const QString& source() const { return m_source; }
    const QList<SourceTag>& tags() const { return m_tags; }
    const SourceTag& at(int i) const { return m_tags.at(i); }
    int size() const { return int(m_tags.size()); }

    QStringView text(const SourceTag& t) const { return QStringView(m_source).mid(t.begin, t.end - t.begin); }
    QString attr(const SourceTag& t, QStringView name) const;
    // The index of the tag that closes the start tag at i (same name, nesting counted),
    // or -1 when the page never closes it.
    int closingTag(int i) const;
    // Indexes of every start tag named name, in page order.
    QList<int> startTags(QStringView name) const;

private:
    QString m_source;
    QList<SourceTag> m_tags;
};

// An attribute value decoded of the character references a link commonly holds.
QString DecodeEntities(QString text);

// True for class names made by build tools (css-1x2y3z, sc-bdfBwQ, _3xYz9a...): they
// change whenever the site is rebuilt, so no rule may lean on them.
bool IsHashLikeName(QStringView name);

} // namespace mossgrove::propose

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mossgrove {

// One named field of a list-analysis match.
struct Tsubpara
{
    QByteArray name;
    QByteArray value;
};
// The named fields of each match, always in the order fileid, title, litpic, content,
// itemdata1 ... itemdata9.
using Tregpara = QList<QList<Tsubpara>>;
// Per match: index 0 the whole match, index k the text of group k.
using Tregarray = QList<QStringList>;

// The operations below never throw and never report: an empty pattern or subject, an
// invalid pattern or an engine limit gives an empty result (pass error to learn why).
// The all-matches loops process pending events as they go (EventPump).

// A list analysis rule (literal text with <%fileid%>, <%title%>, <%litpic%>,
// <%content%>, <%itemdata%>, <%itemdata1..9%> and <%var%>) matched against a page.
Tregpara MatchNamedFields(const QString& rule, const QString& subject, bool all, QString* error = nullptr);

// The same fields found in a page already in the narrow code page, kept as places in it
// rather than copies: a list page of thousands of entries then costs no allocation per
// field. Holds (shares) the page, so the views stay valid as long as this lives.
class NamedFieldSpans
{
public:
    // Field names in result order (the fields the rule has).
    const QList<QByteArray>& names() const { return m_names; }
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return size() == 0; }
    // The value of field f of match m; empty when its group took no part.
    QByteArrayView value(qsizetype m, qsizetype f) const
    {
        const qsizetype at = 2 * (m * m_names.size() + f);
        return m_spans[at] < 0 ? QByteArrayView()
                               : QByteArrayView(m_subject.constData() + m_spans[at], m_spans[at + 1]);
    }

private:
    friend NamedFieldSpans MatchNamedFieldSpans(const QString&, const QByteArray&, bool, QString*);
    QByteArray m_subject;
    QList<QByteArray> m_names;
    QList<qsizetype> m_spans; // start and length per field per match, start -1 when unset
    qsizetype m_count = 0;
};
NamedFieldSpans MatchNamedFieldSpans(const QString& rule, const QByteArray& subject, bool all,
                                     QString* error = nullptr);

// Matches that have at least one group, each as the whole match followed by every group.
Tregarray MatchAllGroups(const QString& pattern, const QString& subject, bool all, QString* error = nullptr);
// The same over a subject already in the narrow code page.
Tregarray MatchAllGroupsNarrow(const QString& pattern, const QByteArray& subject, bool all,
                               QString* error = nullptr);

// Group 1 of every match that has exactly one group, joined by separator. The separator
// goes before a capture only once something has been collected.
QString CollectFirstGroups(const QString& pattern, const QString& subject, const QString& separator,
                           bool anchor, QString* error = nullptr);
// The same over a subject and separator already in the narrow code page. A single
// capture reuses the subject's buffer, so pass the subject in (std::move) when it is
// not needed afterwards.
QByteArray CollectFirstGroups(const QString& pattern, QByteArray subject, const QByteArray& separator,
                              bool anchor, QString* error = nullptr);

bool RegexTest(const QString& pattern, const QString& subject, QString* error = nullptr);

} // namespace mossgrove

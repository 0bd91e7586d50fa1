#include "storage/listrows.h"

#include "storage/statements.h"

#include <QSqlError>
#include <QStringList>
#include <algorithm>

namespace mossgrove {

QString DuplicateCondition(int chkmode, bool hashMode)
{
    switch (chkmode) {
    case 0:
        return hashMode ? QStringLiteral("hashlink =:link ") : QStringLiteral("link =:link ");
    case 1:
        return hashMode ? QStringLiteral("hashtitle =:title ") : QStringLiteral("title=:title ");
    case 2:
        return hashMode ? QStringLiteral("hashlink =:link and hashtitle =:title ")
                        : QStringLiteral("link =:link and title=:title ");
    default:
        return {};
    }
}

QString DuplicateLookupSql(int chkmode, bool hashMode, bool ownPlanOnly)
{
    const QString condition = DuplicateCondition(chkmode, hashMode);
    if (condition.isEmpty())
        return {};
    QString sql = ownPlanOnly ? QStringLiteral("SELECT id FROM list WHERE planid=:planid AND ") + condition
                              : QStringLiteral("SELECT id FROM list WHERE ") + condition;
    sql += QStringLiteral("LIMIT 1");
    return sql;
}

QString NewEntrySql(bool hashMode)
{
    return hashMode ? QStringLiteral(
                          "INSERT INTO list(planid,cid,listlink,title,hashtitle,link,hashlink,litpic,paras,"
                          "chkflag,actionflag,posttime,postflag,errflag) VALUES(:planid,:cid,:listlink,"
                          ":title,:hashtitle,:link,:hashlink,:litpic,:paras,0,0,:posttime,0,0)")
                    : QStringLiteral(
                          "INSERT INTO list(planid,cid,listlink,title,link,litpic,paras,chkflag,actionflag,"
                          "posttime,postflag,errflag) VALUES(:planid,:cid,:listlink,:title,:link,:litpic,"
                          ":paras,0,0,:posttime,0,0)");
}

namespace {

enum class NullText
{
    Empty, // a null QString is an empty text, as in a look-up
    Null,  // a null QString is NULL, as Qt binds it
};

// A text array as PostgreSQL reads it: every text quoted, so that no text reads as NULL
// and commas, braces and blanks stay inside their element.
QString arrayLiteral(const QStringList& texts, NullText nulls = NullText::Empty)
{
    QString out;
    out.reserve(texts.size() * 40 + 2);
    out += u'{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += u',';
        if (nulls == NullText::Null && texts.at(i).isNull()) {
            out += QLatin1String("NULL");
            continue;
        }
        out += u'"';
        for (const QChar c : texts.at(i)) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    out += u'}';
    return out;
}

} // namespace

bool FindStoredEntries(const QSqlDatabase& db, int chkmode, bool hashMode, bool ownPlanOnly, qint64 planId,
                       const QStringList& links, const QStringList& titles, QList<EntryState>* states,
                       QString* error)
{
    const qsizetype n = std::min(links.size(), titles.size());
    states->fill(EntryState::Unknown, n);
    // The same texts the per-entry look-up compares.
    const QString condition = DuplicateCondition(chkmode, hashMode);
    const bool byLink = condition.contains(QStringLiteral(":link"));
    const bool byTitle = condition.contains(QStringLiteral(":title"));
    if (!byLink && !byTitle)
        return true;
    // The elements keep the columns' own type, so each comparison is the one the
    // per-entry look-up makes (caseless for the text columns, exact for the hashes); the
    // copies of one entry on the page are counted with the same comparison.
    const QString type = hashMode ? QStringLiteral("text[]") : QStringLiteral("citext[]");
    QStringList unnested, names, columns, conditions;
    if (byLink) {
        unnested << QStringLiteral("CAST(:links AS %1)").arg(type);
        names << QStringLiteral("l");
        conditions << (hashMode ? QStringLiteral("hashlink = k.l") : QStringLiteral("link = k.l"));
    }
    if (byTitle) {
        unnested << QStringLiteral("CAST(:titles AS %1)").arg(type);
        names << QStringLiteral("t");
        conditions << (hashMode ? QStringLiteral("hashtitle = k.t") : QStringLiteral("title = k.t"));
    }
    for (const QString& name : names)
        columns << QStringLiteral("k.") + name;
    if (ownPlanOnly)
        conditions.prepend(QStringLiteral("planid = :planid"));
    const QString sql = QStringLiteral("SELECT k.i, EXISTS (SELECT 1 FROM list WHERE %3), "
                                       "count(*) OVER (PARTITION BY %4) "
                                       "FROM unnest(%1) WITH ORDINALITY AS k(%2, i)")
                            .arg(unnested.join(u','), names.join(u','),
                                 conditions.join(QStringLiteral(" AND ")), columns.join(u','));

    // A text with a NUL cannot be sent to the server at all: such entries stay out of the
    // array and meet their own look-up, which reports them as it always did.
    QList<qsizetype> sent;
    QStringList sentLinks, sentTitles;
    for (qsizetype i = 0; i < n; ++i) {
        if ((byLink && links.at(i).contains(QChar(0))) || (byTitle && titles.at(i).contains(QChar(0))))
            continue;
        sent.append(i);
        if (byLink)
            sentLinks.append(links.at(i));
        if (byTitle)
            sentTitles.append(titles.at(i));
    }
    if (sent.isEmpty())
        return true;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    if (byLink)
        q.bindValue(QStringLiteral(":links"), arrayLiteral(sentLinks));
    if (byTitle)
        q.bindValue(QStringLiteral(":titles"), arrayLiteral(sentTitles));
    if (ownPlanOnly)
        q.bindValue(QStringLiteral(":planid"), planId);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    // An entry left out for its NUL is not counted among the copies: then none is New.
    const bool allSent = sent.size() == n;
    while (q.next()) {
        const qsizetype at = q.value(0).toLongLong() - 1;
        if (at < 0 || at >= sent.size())
            continue;
        if (q.value(1).toBool())
            (*states)[sent.at(at)] = EntryState::Stored;
        else if (allSent && q.value(2).toLongLong() == 1)
            (*states)[sent.at(at)] = EntryState::New;
    }
    return true;
}

namespace {

// The texts each new entry stores, in the order the insert names them; the hashes only
// where the list has hash columns.
struct EntryColumn
{
    const char* name;
    QString NewListEntry::*text;
    bool hashOnly;
};
constexpr EntryColumn kEntryColumns[] = {
    {"title", &NewListEntry::title, false},       {"hashtitle", &NewListEntry::hashtitle, true},
    {"link", &NewListEntry::link, false},         {"hashlink", &NewListEntry::hashlink, true},
    {"litpic", &NewListEntry::litpic, false},     {"paras", &NewListEntry::paras, false},
    {"posttime", &NewListEntry::posttime, false},
};

// unnest walks the arrays side by side; the rows are inserted in the order of their
// position, so the ids rise as the one-by-one inserts would give them.
QString storeNewEntriesSql(bool hashMode)
{
    QStringList names, arrays;
    for (const EntryColumn& c : kEntryColumns) {
        if (c.hashOnly && !hashMode)
            continue;
        names << QLatin1String(c.name);
        arrays << QStringLiteral("CAST(? AS text[])");
    }
    const QString list = names.join(u',');
    return QStringLiteral("INSERT INTO list(planid,cid,listlink,%1,chkflag,actionflag,postflag,errflag)"
                          " SELECT CAST(? AS integer), CAST(? AS integer), CAST(? AS text), %1, 0, 0, 0, 0"
                          " FROM unnest(%2) WITH ORDINALITY AS e(%1, n) ORDER BY e.n")
        .arg(list, arrays.join(u','));
}

} // namespace

bool StoreNewEntries(const QSqlDatabase& db, bool hashMode, qint64 planId, int cid, const QString& listlink,
                     const QList<NewListEntry>& entries, QString* error)
{
    if (entries.isEmpty())
        return true;
    static const QString kSql[2] = {storeNewEntriesSql(false), storeNewEntriesSql(true)};
    QVariantList values{planId, cid, listlink};
    for (const EntryColumn& c : kEntryColumns) {
        if (c.hashOnly && !hashMode)
            continue;
        QStringList texts;
        texts.reserve(entries.size());
        for (const NewListEntry& e : entries)
            texts.append(e.*c.text);
        values.append(arrayLiteral(texts, NullText::Null));
    }
    KeptQuery q(db, kSql[hashMode ? 1 : 0], KeptQuery::Use::Write);
    if (q.exec(values))
        return true;
    if (error)
        *error = q.errorText();
    return false;
}

EntrySavepoint::EntrySavepoint(QSqlQuery& query, bool active) : m_query(query), m_active(active)
{
    if (m_active)
        m_query.exec(QStringLiteral("SAVEPOINT entry"));
}

EntrySavepoint::~EntrySavepoint()
{
    if (!m_active)
        return;
    if (m_failed)
        m_query.exec(QStringLiteral("ROLLBACK TO SAVEPOINT entry"));
    m_query.exec(QStringLiteral("RELEASE SAVEPOINT entry"));
}

} // namespace mossgrove

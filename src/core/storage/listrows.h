#pragma once

#include <QSqlQuery>
#include <QString>

namespace mossgrove {

// The statements that store the entries of a list page in table list.

// The condition after "where" that finds an earlier copy of an entry, by the plan's
// chkmode; empty when entries are stored without a check (chkmode 3 or unknown).
QString DuplicateCondition(int chkmode, bool hashMode);

// The look-up of an earlier copy (binds :link and/or :title, and :planid when the plan
// checks only its own articles); empty when entries are stored without a check.
QString DuplicateLookupSql(int chkmode, bool hashMode, bool ownPlanOnly);

// The insert of one new entry, with the hash columns when the list has them.
QString NewEntrySql(bool hashMode);

// What the page-wide look-up learnt of one entry of a list page.
enum class EntryState
{
    Unknown, // for the entry's own look-up
    Stored,  // an earlier copy is stored
    New,     // no copy stored, and no other entry of the page is taken for the same article
};

// On a server store: the page's entries checked against the store with one statement
// instead of one round trip each. links and titles hold what the per-entry look-up would
// bind for each entry (hashes in hash mode), index by index; planId is bound when only the
// plan's own entries count. Entries with a text the server cannot hold (a NUL) stay
// Unknown. False when the statement failed (the error is in *error), which leaves the
// transaction usable only when the caller wrapped it in a savepoint.
bool FindStoredEntries(const QSqlDatabase& db, int chkmode, bool hashMode, bool ownPlanOnly, qint64 planId,
                       const QStringList& links, const QStringList& titles, QList<EntryState>* states,
                       QString* error);

// A new entry of a list page as the insert stores it; the plan, the rule and the list page
// are the same for the whole page.
struct NewListEntry
{
    QString title, hashtitle, link, hashlink, litpic, paras, posttime;
};

// On a server store: the page's new entries stored with one statement, in the order given
// (their ids rise in that order), with the same columns and values as one insert each
// (NewEntrySql). A null text is stored as NULL. False when the statement failed (the error
// is in *error): then none of them is stored, and the transaction is usable again only
// after a rollback to a savepoint taken before.
bool StoreNewEntries(const QSqlDatabase& db, bool hashMode, qint64 planId, int cid, const QString& listlink,
                     const QList<NewListEntry>& entries, QString* error);

// One entry's statements as a unit inside a transaction on the server, which refuses every
// further statement of a transaction after one failed until it is rolled back: a refused
// entry is undone alone and the next one goes on. Inactive, it does nothing (SQLite goes
// on by itself).
class EntrySavepoint
{
public:
    EntrySavepoint(QSqlQuery& query, bool active);
    ~EntrySavepoint();
    EntrySavepoint(const EntrySavepoint&) = delete;
    EntrySavepoint& operator=(const EntrySavepoint&) = delete;
    void fail() { m_failed = true; }

private:
    QSqlQuery& m_query;
    bool m_active;
    bool m_failed = false;
};

} // namespace mossgrove

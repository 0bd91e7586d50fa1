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

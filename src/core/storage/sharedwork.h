#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTimer>
#include <optional>

namespace mossgrove {

// How several processes sharing one server store divide the work. On the SQLite file
// (one process per folder, and a file is never shared between machines) nothing here
// is needed: every call succeeds at once and changes nothing, except the note that a
// publishing request is on its way, which both stores keep.
//
// - An article is worked on under a claim: a row of `claim` naming the host and process
//   and how long the claim lasts (the lease). A claim is taken in one statement, so two
//   processes never hold the same article; a process that dies leaves its claim to run
//   out, and the article is taken again. Claims held are renewed while the work goes on.
// - A plan's list stage runs in one process at a time, under a lock on the plan that the
//   server drops when the connection goes (also when a process is killed).
// - The day quota of a plan and the count of articles published in its turn are kept in
//   `plancount` instead of the program folder's ini file, so all processes count together.
// Lease times are the server's, so machines whose clocks differ still agree.
class SharedWork
{
public:
    explicit SharedWork(QSqlDatabase db, int leaseSeconds = kDefaultLeaseSeconds);
    ~SharedWork();
    SharedWork(const SharedWork&) = delete;
    SharedWork& operator=(const SharedWork&) = delete;

    static constexpr int kDefaultLeaseSeconds = 600;

    // Whether the store is shared (a server store).
    bool shared() const { return m_shared; }
    int leaseSeconds() const { return m_leaseSeconds; }
    // This process as claims name it: host:pid.
    QString holder() const;
    // Claims under another name, as the tests' stand-ins for other processes do.
    void actAs(const QString& host, int pid);

    // Creates `claim` and `plancount` on a server store when they are missing.
    static bool EnsureTables(QSqlDatabase& db, QString* error);

    // Whether the connection to a server store has gone (the server stopped or the network
    // broke); never on SQLite. Asked after a statement failed.
    bool connectionLost() const;
    // One attempt to connect again with the connection's own settings; every holder of the
    // connection's handle uses the new one. Claims given back while it was gone are given
    // back now and those held are renewed at once.
    bool reconnect(QString* error);

    // Claims the first unprocessed article of the plan nobody else holds. Empty when there
    // is none (error set when the store could not be asked).
    QString claimNext(qint64 planId, QString* error);
    // Claims this article; false when another process holds it (holder then names it) or
    // the store could not be asked (error set). Holding it already counts as success.
    bool claim(qint64 articleId, QString* holder, QString* error);
    // Gives the article back (its result is written, or it was left for later).
    void release(qint64 articleId);
    // Unprocessed articles of the plan that other processes hold right now.
    int heldElsewhere(qint64 planId, QString* error);

    // On both stores: notes in the article's row that its publishing request is about to
    // go out (errflag 11, still unprocessed), so that whoever finds the row like this
    // later knows the target may have it. On a server store only while this process holds
    // a live claim on it, whose lease starts afresh. False when it could not be noted:
    // error set when the store failed, empty when the article is no longer this
    // process's to publish (its claim ran out and another took it, or it was processed).
    bool markPostInFlight(qint64 articleId, QString* error);
    // The request did not go out after all: the row gets its previous code back.
    bool clearPostInFlight(qint64 articleId, int previousCode);

    // The plan's list stage lock, held on this connection until unlockPlanList.
    bool tryLockPlanList(qint64 planId, QString* error);
    void unlockPlanList(qint64 planId);

    // The day quota as the ini file keeps it, counted for all processes together: true
    // when the plan may run a list stage today; unless checkOnly, that run is counted.
    // nullopt when the store could not be asked. "Today" is the server's, as the leases'
    // times are, so workers whose clocks or time zones differ count the same day.
    std::optional<bool> takeDayRun(qint64 planId, int dayaction, bool checkOnly, QString* error);
    // Sets the plan's remaining day runs (the plan editor does, after its quota changed).
    static bool ResetDayRuns(const QSqlDatabase& db, qint64 planId, int remaining);
    // Counts one published article in the plan's turn; true when this one reached postnum,
    // which ends the turn and starts the count again.
    bool countTurnPublication(qint64 planId, int postnum);

private:
    void renew();
    // markPostInFlight on an SQLite file.
    bool markOnFile(qint64 articleId, int mark, QString* error);

    QSqlDatabase m_db;
    bool m_shared = false;
    int m_leaseSeconds;
    QString m_host;
    int m_pid;
    QList<qint64> m_held;
    QList<qint64> m_unreleased; // given back while the connection was gone
    QTimer m_renewal;
    // The article claimNext took last, and when: claiming it again right after is a
    // round trip that cannot change anything while its lease is young.
    qint64 m_lastTaken = 0;
    QElapsedTimer m_lastTakenAt;
};

// Inside the transaction that stores a plan's new list entries on a server store: makes
// the duplicate check and the insert one step against other processes until the
// transaction ends. A plan that checks only its own entries waits only for its own plan;
// one that checks the whole store waits for every other store. Does nothing on SQLite,
// where a transaction holds the whole file anyway.
bool LockStoreForDuplicateCheck(const QSqlDatabase& db, qint64 planId, bool ownEntriesOnly, QString* error);

// One plan's work as --status shows it.
struct PlanWork
{
    qint64 planId = 0;
    QString name;
    int waiting = 0; // unprocessed, not under a live claim
    int claimed = 0; // under a live claim
    int published = 0;
    int failed = 0;  // processed, not published, outcome known
    int unknown = 0; // processed, whether the target has it unknown: a person decides
    struct Article
    {
        qint64 id = 0;
        QString title;
    };
    QList<Article> unknownArticles;
    struct Claim
    {
        qint64 articleId = 0;
        QString holder;
        QString since;
        bool expired = false;
    };
    QList<Claim> claims;
};
QList<PlanWork> ReadPlanWork(const QSqlDatabase& db, QString* error);

// Keeps Qt's SQL driver from printing its own warnings about a connection that has gone
// ("QSqlQuery::prepare: database not open", "Unable to free statement"): the program
// reports a lost connection itself, in the work log. Other messages pass on unchanged.
void QuietLostConnectionWarnings();

} // namespace mossgrove

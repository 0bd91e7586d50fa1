#include "storage/sharedwork.h"

#include "storage/database.h"
#include "storage/dialect.h"
#include "storage/outcome.h"
#include "storage/statements.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

namespace mossgrove {

namespace {

// The first key of the server's two-part advisory locks, so that the program's locks
// cannot meet another program's on the same server.
constexpr int kListStageLock = 0x4D6C; // list stage of a plan (second key: plan id)
constexpr int kStoreLock = 0x4D73;     // storing list entries (second key: plan id, 0 for all)

const char* const kTables[] = {
    R"(CREATE TABLE IF NOT EXISTS claim (
  articleid BIGINT PRIMARY KEY, planid BIGINT, host TEXT NOT NULL, pid INTEGER NOT NULL,
  since TIMESTAMPTZ NOT NULL, until TIMESTAMPTZ NOT NULL))",
    "CREATE INDEX IF NOT EXISTS iclaimholder ON claim (host, pid)",
    R"(CREATE TABLE IF NOT EXISTS plancount (
  planid BIGINT PRIMARY KEY, remaining INTEGER NOT NULL DEFAULT -1, stamp TEXT NOT NULL DEFAULT '',
  turnposts INTEGER NOT NULL DEFAULT 0))",
};

QString hostName()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

void setError(QString* error, const QSqlQuery& q)
{
    if (error)
        *error = q.lastError().text();
}

void setError(QString* error, const KeptQuery& q)
{
    if (error)
        *error = q.errorText();
}

// A claim is taken when nobody holds the article, when its holder's lease ran out, or
// when this process holds it already.
const QString kTakeOver = QStringLiteral(
    " ON CONFLICT (articleid) DO UPDATE SET planid=EXCLUDED.planid, host=EXCLUDED.host, pid=EXCLUDED.pid,"
    " since=EXCLUDED.since, until=EXCLUDED.until"
    " WHERE claim.until <= now() OR (claim.host = EXCLUDED.host AND claim.pid = EXCLUDED.pid)"
    " RETURNING articleid");
// Binds the holder's host, pid and lease, in this order.
const QString kClaimValues = QStringLiteral("SELECT l.id, l.planid, ?, CAST(? AS integer), now(),"
                                            " now() + make_interval(secs => CAST(? AS integer))");
// Free for the next claim: no live claim of anybody, this process's own included (an
// article it holds is being worked on already).
// The server's local time in the one date-time text form the store uses.
const QString kServerNow = QStringLiteral("to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')");
const QString kUnclaimed =
    QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM claim c WHERE c.articleid = l.id AND c.until > now())");

} // namespace

SharedWork::SharedWork(QSqlDatabase db, int leaseSeconds)
    : m_db(std::move(db)), m_shared(SqlDialect::of(m_db).isServer()),
      m_leaseSeconds(std::max(1, leaseSeconds)), m_host(hostName()),
      m_pid(int(QCoreApplication::applicationPid()))
{
    m_renewal.setInterval(std::max(1000, m_leaseSeconds * 1000 / 3));
    QObject::connect(&m_renewal, &QTimer::timeout, [this] { renew(); });
}

SharedWork::~SharedWork()
{
    for (const qint64 id : QList<qint64>(m_held))
        release(id);
}

void SharedWork::actAs(const QString& host, int pid)
{
    m_host = host;
    m_pid = pid;
}

QString SharedWork::holder() const
{
    return m_host + u':' + QString::number(m_pid);
}

bool SharedWork::EnsureTables(QSqlDatabase& db, QString* error)
{
    if (!SqlDialect::of(db).isServer())
        return true;
    QSqlQuery q(db);
    for (const char* sql : kTables) {
        if (!q.exec(QString::fromUtf8(sql))) {
            setError(error, q);
            return false;
        }
    }
    return true;
}

QString SharedWork::claimNext(qint64 planId, QString* error)
{
    if (!m_shared) {
        // Asked once per article: a statement kept with the connection.
        KeptQuery q(
            m_db, QStringLiteral("SELECT id FROM list WHERE actionflag=0 AND planid=? ORDER BY id LIMIT 1"));
        if (!q.exec({planId})) {
            if (error)
                *error = q.errorText();
            return {};
        }
        return q.next() ? q.row().at(0).toString() : QString();
    }
    // Rows another claimer has locked are skipped, not waited for. A claim that was
    // committed while this statement ran can still make it come back empty, so an empty
    // answer is believed only when no free article is left.
    // The statements of every article are kept with the connection: preparing and
    // dropping each one again would triple the round trips to the server.
    static const QString kTakeNext =
        QStringLiteral("INSERT INTO claim(articleid, planid, host, pid, since, until) ") + kClaimValues +
        QStringLiteral(" FROM list l WHERE l.actionflag = 0 AND l.planid = ?") + kUnclaimed +
        QStringLiteral(" ORDER BY l.id LIMIT 1 FOR UPDATE OF l SKIP LOCKED") + kTakeOver;
    static const QString kAnyLeft =
        QStringLiteral("SELECT 1 FROM list l WHERE l.actionflag = 0 AND l.planid = ?") + kUnclaimed +
        QStringLiteral(" LIMIT 1");
    for (int attempt = 0; attempt < 20; ++attempt) {
        KeptQuery take(m_db, kTakeNext, KeptQuery::Use::Write);
        if (!take.exec({m_host, m_pid, m_leaseSeconds, planId})) {
            setError(error, take);
            return {};
        }
        if (take.next()) {
            const qint64 id = take.row().at(0).toLongLong();
            if (!m_held.contains(id))
                m_held.append(id);
            m_renewal.start();
            m_lastTaken = id;
            m_lastTakenAt.start();
            return QString::number(id);
        }
        KeptQuery left(m_db, kAnyLeft);
        if (!left.exec({planId})) {
            setError(error, left);
            return {};
        }
        if (!left.next())
            return {};
    }
    return {};
}

bool SharedWork::claim(qint64 articleId, QString* holder, QString* error)
{
    if (!m_shared)
        return true;
    // Just taken by claimNext (the drain hands the article on to be processed): within a
    // third of its lease nobody can have taken it over, and renewing it would change
    // nothing the renewal timer does not do anyway.
    if (articleId == m_lastTaken && m_held.contains(articleId) && m_lastTakenAt.isValid() &&
        m_lastTakenAt.elapsed() < qint64(m_leaseSeconds) * 1000 / 3) {
        m_lastTaken = 0;
        return true;
    }
    static const QString kTake =
        QStringLiteral("INSERT INTO claim(articleid, planid, host, pid, since, until) ") + kClaimValues +
        QStringLiteral(" FROM list l WHERE l.id = ?") + kTakeOver;
    KeptQuery take(m_db, kTake, KeptQuery::Use::Write);
    if (!take.exec({m_host, m_pid, m_leaseSeconds, articleId})) {
        setError(error, take);
        return false;
    }
    if (take.next()) {
        if (!m_held.contains(articleId))
            m_held.append(articleId);
        m_renewal.start();
        return true;
    }
    QSqlQuery who(m_db);
    who.prepare(QStringLiteral("SELECT host || ':' || pid FROM claim WHERE articleid = :id"));
    who.bindValue(QStringLiteral(":id"), articleId);
    if (!who.exec()) {
        setError(error, who);
        return false;
    }
    // No claim row and nothing inserted: the article does not exist, which the loader reports.
    if (!who.next())
        return true;
    if (holder)
        *holder = who.value(0).toString();
    return false;
}

void SharedWork::release(qint64 articleId)
{
    if (!m_shared || !m_held.removeOne(articleId))
        return;
    if (articleId == m_lastTaken)
        m_lastTaken = 0;
    if (m_held.isEmpty())
        m_renewal.stop();
    if (!m_db.isOpen()) {
        m_unreleased.append(articleId);
        return;
    }
    KeptQuery q(
        m_db,
        QStringLiteral("DELETE FROM claim WHERE articleid = ? AND host = ? AND pid = CAST(? AS integer)"),
        KeptQuery::Use::Write);
    // A claim left behind would keep this process itself from taking the article again
    // until its lease ran out: one the lost connection kept is given back on reconnecting.
    if (!q.exec({articleId, m_host, m_pid}) && connectionLost())
        m_unreleased.append(articleId);
}

bool SharedWork::connectionLost() const
{
    if (!m_shared)
        return false;
    if (!m_db.isOpen())
        return true;
    // A server that ends the connection (shutting down, restarting) sends its reason
    // first, and that message can be the failed statement's answer before the client has
    // seen the connection close: one more round trip settles it. A connection that is
    // merely in a failed transaction stays open.
    QSqlQuery probe(m_db);
    probe.exec(QStringLiteral("SELECT 1"));
    return !m_db.isOpen();
}

bool SharedWork::reconnect(QString* error)
{
    if (!m_shared)
        return true;
    // Statements kept with the old connection go with it.
    DropKeptQueries(m_db);
    m_lastTaken = 0;
    m_db.close();
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    for (const qint64 id : std::exchange(m_unreleased, {})) {
        m_held.append(id);
        release(id);
    }
    renew();
    return true;
}

void SharedWork::renew()
{
    if (!m_shared || m_held.isEmpty() || !m_db.isOpen())
        return;
    KeptQuery q(m_db,
                QStringLiteral("UPDATE claim SET until = now() + make_interval(secs => CAST(? AS integer))"
                               " WHERE host = ? AND pid = CAST(? AS integer)"),
                KeptQuery::Use::Write);
    q.exec({m_leaseSeconds, m_host, m_pid});
}

int SharedWork::heldElsewhere(qint64 planId, QString* error)
{
    if (!m_shared)
        return 0;
    KeptQuery q(m_db, QStringLiteral("SELECT count(*) FROM list l JOIN claim c ON c.articleid = l.id"
                                     " WHERE l.planid = ? AND l.actionflag = 0 AND c.until > now()"
                                     " AND NOT (c.host = ? AND c.pid = CAST(? AS integer))"));
    if (!q.exec({planId, m_host, m_pid}) || !q.next()) {
        setError(error, q);
        return 0;
    }
    return q.row().at(0).toInt();
}

bool SharedWork::markPostInFlight(qint64 articleId, QString* error)
{
    const int mark = StoredErrflag(ArticleOutcome::PostInFlight);
    if (!m_shared)
        return markOnFile(articleId, mark, error);
    // One statement renews this process's live claim and marks the row through it, so
    // a claim that ran out (and may be another's now) marks nothing. It locks the
    // article's row before the claim, in the order a claim taking over a lapsed lease
    // locks them: the other way round the two could wait for each other until the server
    // aborted one.
    KeptQuery q(
        m_db,
        QStringLiteral(
            "WITH article AS (SELECT id FROM list WHERE id = ? AND actionflag = 0 FOR UPDATE),"
            " held AS (UPDATE claim SET until = now() + make_interval(secs => CAST(? AS integer))"
            " WHERE articleid IN (SELECT id FROM article) AND host = ? AND pid = CAST(? AS integer)"
            " AND until > now() RETURNING articleid)"
            " UPDATE list SET errflag = ? WHERE id IN (SELECT articleid FROM held) AND actionflag = 0"),
        KeptQuery::Use::Write);
    const bool ran = q.exec({articleId, m_leaseSeconds, m_host, m_pid, mark});
    if (!ran)
        setError(error, q);
    return ran && q.numRowsAffected() == 1;
}

bool SharedWork::markOnFile(qint64 articleId, int mark, QString* error)
{
    // The mark must outlive a power cut, not only a crash: this one commit waits for the
    // disk (the connection otherwise leaves that to checkpoints), and the connection gets
    // its own level back after. That level is set when the connection is opened, and the
    // only statements that change it later are these, so it is read once and noted with
    // the connection. A PRAGMA that sets acts when it is parsed, so these two are parsed
    // every time, by SQLite alone where the connection is read directly.
    static const char* const kLevel = "synchronous";
    const bool direct = ReadsSqliteDirectly(m_db);
    const auto run = [&](const QByteArray& sql) {
        if (direct)
            ExecDirectly(m_db, sql.constData());
        else
            QSqlQuery(m_db).exec(QString::fromLatin1(sql));
    };
    std::optional<int> level = NotedNumber(m_db, kLevel);
    if (!level) {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("PRAGMA synchronous")) && q.next()) {
            const QString text = q.value(0).toString();
            if (!text.isEmpty()) {
                level = text.toInt();
                NoteNumber(m_db, kLevel, *level);
            }
        }
    }
    run(QByteArrayLiteral("PRAGMA synchronous=FULL"));
    bool marked = false;
    bool ran = false;
    {
        KeptQuery kept(m_db, QStringLiteral("UPDATE list SET errflag=? WHERE id=? AND actionflag=0"),
                       KeptQuery::Use::Write);
        ran = kept.exec({mark, articleId});
        marked = ran && kept.numRowsAffected() == 1;
    }
    if (!ran) {
        // A write that failed changed nothing. It is made once more as a statement of its
        // own, whose failure is reported in the words the store has always given for it.
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE list SET errflag=:mark WHERE id=:id AND actionflag=0"));
        q.bindValue(QStringLiteral(":mark"), mark);
        q.bindValue(QStringLiteral(":id"), articleId);
        ran = q.exec();
        if (!ran)
            setError(error, q);
        marked = ran && q.numRowsAffected() == 1;
    }
    if (level)
        run("PRAGMA synchronous=" + QByteArray::number(*level));
    return marked;
}

bool SharedWork::clearPostInFlight(qint64 articleId, int previousCode)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("UPDATE list SET errflag=:code WHERE id=:id AND actionflag=0 AND errflag=:mark"));
    q.bindValue(QStringLiteral(":code"), previousCode);
    q.bindValue(QStringLiteral(":id"), articleId);
    q.bindValue(QStringLiteral(":mark"), StoredErrflag(ArticleOutcome::PostInFlight));
    return q.exec();
}

bool SharedWork::tryLockPlanList(qint64 planId, QString* error)
{
    if (!m_shared)
        return true;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(CAST(:k AS integer), CAST(:p AS integer))"));
    q.bindValue(QStringLiteral(":k"), kListStageLock);
    q.bindValue(QStringLiteral(":p"), int(planId));
    if (!q.exec() || !q.next()) {
        setError(error, q);
        return false;
    }
    return q.value(0).toBool();
}

void SharedWork::unlockPlanList(qint64 planId)
{
    if (!m_shared)
        return;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT pg_advisory_unlock(CAST(:k AS integer), CAST(:p AS integer))"));
    q.bindValue(QStringLiteral(":k"), kListStageLock);
    q.bindValue(QStringLiteral(":p"), int(planId));
    q.exec();
}

std::optional<bool> SharedWork::takeDayRun(qint64 planId, int dayaction, bool checkOnly, QString* error)
{
    const auto fail = [&](const QSqlQuery& q) -> std::optional<bool> {
        setError(error, q);
        m_db.rollback();
        return std::nullopt;
    };
    if (!m_db.transaction()) {
        if (error)
            *error = m_db.lastError().text();
        return std::nullopt;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO plancount(planid) VALUES(:p) ON CONFLICT DO NOTHING"));
    q.bindValue(QStringLiteral(":p"), planId);
    if (!q.exec())
        return fail(q);
    q.prepare(QStringLiteral("SELECT remaining, stamp, ") + kServerNow +
              QStringLiteral(" FROM plancount WHERE planid = :p FOR UPDATE"));
    q.bindValue(QStringLiteral(":p"), planId);
    if (!q.exec() || !q.next())
        return fail(q);
    const int remaining = q.value(0).toInt();
    const QDateTime stamp = ParseDateTime(q.value(1));
    const QString nowText = q.value(2).toString();
    const QDateTime now = ParseDateTime(nowText);
    q.finish();
    int next = -1;
    bool allowed = true;
    if (remaining < 0 || !stamp.isValid() || stamp.date() != now.date())
        next = dayaction - 1;
    else if (remaining > 0)
        next = remaining - 1;
    else
        allowed = false;
    if (allowed && !checkOnly) {
        q.prepare(QStringLiteral("UPDATE plancount SET remaining = :r, stamp = :s WHERE planid = :p"));
        q.bindValue(QStringLiteral(":r"), next);
        q.bindValue(QStringLiteral(":s"), nowText);
        q.bindValue(QStringLiteral(":p"), planId);
        if (!q.exec())
            return fail(q);
    }
    if (!m_db.commit()) {
        if (error)
            *error = m_db.lastError().text();
        m_db.rollback();
        return std::nullopt;
    }
    return allowed;
}

bool SharedWork::ResetDayRuns(const QSqlDatabase& db, qint64 planId, int remaining)
{
    if (!SqlDialect::of(db).isServer())
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO plancount(planid, remaining, stamp) VALUES(:p, :r, ") + kServerNow +
              QStringLiteral(") ON CONFLICT (planid) DO UPDATE SET remaining = EXCLUDED.remaining,"
                             " stamp = EXCLUDED.stamp"));
    q.bindValue(QStringLiteral(":p"), planId);
    q.bindValue(QStringLiteral(":r"), remaining);
    return q.exec();
}

bool SharedWork::countTurnPublication(qint64 planId, int postnum)
{
    if (!m_shared || postnum <= 0)
        return false;
    QSqlQuery q(m_db);
    // One statement adds and, on reaching the number, starts the count again, so two
    // processes publishing at once cannot both end the turn or both miss the end.
    // A plan's first count starts the row, already ended when a turn is one article long.
    q.prepare(QStringLiteral(
        "INSERT INTO plancount(planid, turnposts) VALUES(:p, CASE WHEN :n <= 1 THEN 0 ELSE 1 END)"
        " ON CONFLICT (planid) DO UPDATE SET turnposts = CASE WHEN plancount.turnposts + 1 >= :n THEN 0"
        " ELSE plancount.turnposts + 1 END RETURNING turnposts"));
    q.bindValue(QStringLiteral(":p"), planId);
    q.bindValue(QStringLiteral(":n"), postnum);
    return q.exec() && q.next() && q.value(0).toInt() == 0;
}

bool LockStoreForDuplicateCheck(const QSqlDatabase& db, qint64 planId, bool ownEntriesOnly, QString* error)
{
    if (!SqlDialect::of(db).isServer())
        return true;
    QSqlQuery q(db);
    const auto lock = [&](const QString& function, qint64 key) {
        q.prepare(QStringLiteral("SELECT %1(CAST(:k AS integer), CAST(:p AS integer))").arg(function));
        q.bindValue(QStringLiteral(":k"), kStoreLock);
        q.bindValue(QStringLiteral(":p"), int(key));
        if (q.exec())
            return true;
        setError(error, q);
        return false;
    };
    if (!ownEntriesOnly)
        return lock(QStringLiteral("pg_advisory_xact_lock"), 0);
    return lock(QStringLiteral("pg_advisory_xact_lock_shared"), 0) &&
           lock(QStringLiteral("pg_advisory_xact_lock"), planId);
}

namespace {

QtMessageHandler g_previousHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool lostConnection = (message.startsWith(QLatin1String("QSqlQuery::")) &&
                                 message.contains(QLatin1String("database not open"))) ||
                                message.startsWith(QLatin1String("Unable to free statement"));
    if (type == QtWarningMsg && lostConnection)
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

} // namespace

void QuietLostConnectionWarnings()
{
    static const bool installed = [] {
        g_previousHandler = qInstallMessageHandler(quietHandler);
        return true;
    }();
    (void)installed;
}

} // namespace mossgrove

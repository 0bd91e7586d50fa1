/*
 * Loads the base row and the list of timed plans into ProgramSettings, and writes single base
 * columns back. LoadBaseSettings runs before every stage and keeps a per-thread copy keyed by
 * SettingsRowsDigest, so the rows are read again only when that digest changes or is empty.
 * loadBaseRows fills TRDATABASE and puts defaults in place of missing values. PrepareLocalSettings
 * reads settings.base.lockpwd, so it means something only after a load. The writers bind one
 * statement and pass the database's error text out through failed.
 */
#include "storage/settings.h"

#include "rules/codepage.h"
#include "storage/database.h"
#include "storage/rowdigests.h"
#include "storage/statements.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace mossgrove {

namespace {

// Settings are read again before every article: the defaults are made once.
const QString kDefaultTransrule =
    QStringLiteral("<span id=result_box class=<%var%>><%content%></span></div></div><div id=gt-res-tools");
const QString kDefaultTransrule2 = QStringLiteral("<span title=<%var%>><%content%></span>");
const QString kDefaultTransruleyd = QStringLiteral("errorCode=<%var%>result=<%content%>");

// A NULL column reads as an empty string, so it also gets the fallback.
QString orDefault(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString DecodeReserve1(const QString& stored)
{
    const QString t = stored.trimmed();
    // With two characters or fewer, nothing is left once the first and last are dropped.
    if (t.size() <= 2)
        return {};
    // For example, " xAAAAy " trims to "xAAAAy", and mid(1, 4) passes "AAAA" to the base64
    // decoder.
    const QByteArray decoded = QByteArray::fromBase64(t.mid(1, t.size() - 2).toLatin1());
    return ToWide(decoded);
}

namespace {

void loadBaseRows(const QSqlDatabase& db, ProgramSettings& settings)
{
    TRDATABASE& b = settings.base;
    KeptQuery q(db, QStringLiteral("SELECT * FROM base LIMIT 1"));
    // Only the first base row is read; any further rows are ignored.
    if (q.exec() && q.next()) {
        const RowValues r = q.row();
        const auto v = [&r](const char* c) { return r.value(c); };
        const auto s = [&v](const char* c) { return v(c).toString(); };
        b.found = true;
        b.reserved.clear();
        b.username = s("username");
        b.pwd = s("pwd");
        b.lockpwd = s("lockpwd");
        b.Trojancode = s("Trojancode");
        b.userAgent = s("userAgent");
        b.delaytime = ReadInt(v("delaytime"), 30);
        const QVariant trymax = v("trymax");
        // The stored value counts retries, so attempts are that number plus one, and never fewer
        // than one: 3 gives 4, -5 gives 1, and NULL gives 2.
        b.trymax = trymax.isNull() ? 2 : std::max(1, ReadInt(trymax, 1) + 1);
        b.isproxy = ReadInt(v("isproxy"), 0);
        b.proxyURL = s("proxyURL");
        b.proxyport = ReadInt(v("proxyport"), 0);
        b.proxyuser = s("proxyuser");
        b.proxypwd = s("proxypwd");
        b.proxyget = ReadBool(v("proxyget"));
        b.recplansel = s("recplansel");
        // Reset to a lone comma on every load, so nothing carries over from the previous reading.
        b.timerActivatedPlans = QStringLiteral(",");
        b.isloginrun = ReadBool(v("isloginrun"));
        b.ismini = ReadBool(v("ismini"));
        b.isauto = ReadBool(v("isauto"));
        b.autoupdate = ReadBool(v("autoupdate"));
        b.reccj = ReadInt(v("reccj"), 0);
        b.recmg = ReadInt(v("recmg"), 0);
        b.recpost = ReadInt(v("recpost"), 0);
        b.recplan = ReadInt(v("recplan"), 0);
        b.readtimeout = ReadInt(v("readtimeout"), 60);
        // From the first successful load on, the row's readtimeout replaces the struct's default
        // of 120.
        settings.networkTimeout = b.readtimeout;
        b.Reserve2 = ReadInt(v("Reserve2"), 0);
        b.Reserve3 = s("Reserve3");
        b.transrule = orDefault(s("transrule"), kDefaultTransrule);
        b.transrule2 = orDefault(s("transrule2"), kDefaultTransrule2);
        b.transruleyd = orDefault(s("transruleyd"), kDefaultTransruleyd);
        b.istrimrule = ReadBool(v("istrimrule"));
        b.acceptlan = s("acceptlan");
        b.Reserve1 = DecodeReserve1(s("Reserve1"));
    } else {
        // Only the flag is cleared; every other field keeps the values of the last reading.
        b.found = false;
    }

    // The timed plans are read even when the base row is missing. Each id ends up with a comma on
    // both sides: plans 3 and 7 give ",3,7,".
    QString timed = QStringLiteral(",");
    KeptQuery t(db, QStringLiteral("SELECT id, istime FROM plan ORDER BY id"));
    // Older rows may hold the texts True/False; the flag is decided as everywhere else.
    if (t.exec()) {
        while (t.next()) {
            const RowValues r = t.row();
            if (ReadBool(r.at(1)))
                timed += r.at(0).toString() + u',';
        }
    }
    b.timedPlans = timed;
}

} // namespace

void LoadBaseSettings(const QSqlDatabase& db, ProgramSettings& settings)
{
    // Read again before every stage so that an edit takes effect at the next one; on a
    // server store that is two round trips for rows that rarely change, so while the
    // server's digest of them stays the same the last reading is used again.
    struct Kept
    {
        QByteArray digest;
        TRDATABASE base;
    };
    // thread_local gives each thread its own copy, so no locking is needed between threads.
    thread_local Kept kept;
    const QByteArray digest = SettingsRowsDigest(db);
    // An empty digest never matches, so the rows are then read every time.
    if (!digest.isEmpty() && kept.digest == digest) {
        settings.base = kept.base;
        settings.networkTimeout = kept.base.readtimeout;
        return;
    }
    loadBaseRows(db, settings);
    // A missing row empties the copy, so the next call reads the rows again instead of reusing
    // stale values.
    if (!digest.isEmpty() && settings.base.found)
        kept = {digest, settings.base};
    else
        kept = {};
}

void PrepareLocalSettings(const QSqlDatabase& db, ProgramSettings& settings, const QString& programFolder)
{
    // A password of only blanks leaves the lock off.
    settings.configLocked = !settings.base.lockpwd.trimmed().isEmpty();
    settings.iniPath = QDir(programFolder).filePath(QString::fromLatin1(kIniFileName));
    QSqlQuery q(db);
    settings.listHasHashColumns = false;
    // Only the record's column names are used; the row's values are never read.
    if (q.exec(QStringLiteral("SELECT * FROM list LIMIT 1"))) {
        const QSqlRecord r = q.record();
        settings.listHasHashColumns =
            r.contains(QStringLiteral("hashtitle")) && r.contains(QStringLiteral("hashlink"));
    }
}

namespace {

// Always returns false, so `q.exec() || failed(q, error)` gives the statement's own result.
bool failed(const QSqlQuery& q, QString* error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

bool setBaseColumn(const QSqlDatabase& db, const QString& sql, const QString& placeholder,
                   const QVariant& value, QString* error)
{
    QSqlQuery q(db);
    q.prepare(sql);
    q.bindValue(placeholder, value);
    // If prepare fails, exec fails as well, and the error text comes out through failed.
    return q.exec() || failed(q, error);
}

} // namespace

bool ReadProductNumber(const QSqlDatabase& db, int* number, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT productver FROM base LIMIT 1")))
        return failed(q, error);
    // A missing row returns false without touching *error, so callers tell it from a failure by an
    // unchanged message.
    if (!q.next())
        return false;
    *number = q.value(0).toInt();
    return true;
}

bool SaveProductNumber(const QSqlDatabase& db, int number, QString* error)
{
    // There is no WHERE, so every base row gets the number.
    return setBaseColumn(db, QStringLiteral("UPDATE base SET productver=:v"), QStringLiteral(":v"), number,
                         error);
}

bool SaveSelections(const QSqlDatabase& db, const TRDATABASE& base, const QString& recplansel, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE base SET reccj=:reccj,recmg=:recmg,recpost=:recpost,recplan=:recplan,"
                             "recplansel=:recplansel"));
    q.bindValue(QStringLiteral(":reccj"), base.reccj);
    q.bindValue(QStringLiteral(":recmg"), base.recmg);
    q.bindValue(QStringLiteral(":recpost"), base.recpost);
    q.bindValue(QStringLiteral(":recplan"), base.recplan);
    q.bindValue(QStringLiteral(":recplansel"), recplansel);
    return q.exec() || failed(q, error);
}

bool SaveAnnouncement(const QSqlDatabase& db, const QString& text, QString* error)
{
    return setBaseColumn(db, QStringLiteral("UPDATE base SET Reserve1=:v"), QStringLiteral(":v"), text,
                         error);
}

bool SaveLockPassword(const QSqlDatabase& db, const QString& stored, QString* error)
{
    return setBaseColumn(db, QStringLiteral("UPDATE base SET lockpwd=:pwd"), QStringLiteral(":pwd"), stored,
                         error);
}

bool ReadAccountPassword(const QSqlDatabase& db, const QString& user, QString* stored, QString* error)
{
    QSqlQuery q(db);
    // The user is bound as a value, so no quoting of the name is needed. An unknown user returns
    // false with *error untouched.
    q.prepare(QStringLiteral("SELECT pwd FROM base WHERE username=:username"));
    q.bindValue(QStringLiteral(":username"), user);
    if (!q.exec())
        return failed(q, error);
    if (!q.next())
        return false;
    *stored = q.value(0).toString();
    return true;
}

} // namespace mossgrove

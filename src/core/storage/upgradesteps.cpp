/*
 * Brings an older database to the current schema through a fixed, ordered table of version steps.
 * SchemaSteps holds the connection and a message callback. run() compares the stored version with
 * each step and runs those that are newer. Most steps add columns through addColumn, which probes
 * the table, issues ALTER TABLE with the dialect's column type and then fills the rows that
 * already exist; other steps map old values, create indexes or convert rule data. The first
 * failure stores its message, shows it through the callback and ends the run; ran() lists the
 * steps that finished, and an optional gate may refuse a step before it starts.
 */
#include "storage/upgradesteps.h"

#include "storage/database.h"
#include "storage/dialect.h"
#include "storage/versions.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <vector>

namespace mossgrove {

namespace {

using Column = SchemaSteps::Column;

const char* kindOf(const QString& type)
{
    // Names the column's kind in the manual-fix message: TEXT is 备注, a sized TEXT(n) is 文本, BIT is
    // 布尔, and every other type, TINYINT included, is 整数.
    const QString t = type.toUpper();
    if (t == QLatin1String("TEXT"))
        return "备注";
    if (t.startsWith(QLatin1String("TEXT(")))
        return "文本";
    if (t == QLatin1String("BIT"))
        return "布尔";
    return "整数";
}

// Batch A, first part: the columns up to the type changes.
const Column kBatchA1[] = {
    {"list", "listlink", "TEXT", "''", "''", "文章表"},
    {"rule_key", "key_content", "TEXT", "''", "''", "文章表"},
    {"rule_key", "synword", "TEXT", "''", "''", "文章表"},
    {"rule_c", "Compresspage", "BIT", "0", "0", "文章表"},
    {"rule_c", "charset", "INTEGER", "0", "0", "文章表"},
    {"base", "transrule", "TEXT", "''", "''", "基本信息表"},
    {"base", "transrule2", "TEXT", "''", "''", "基本信息表"},
    {"rule_post", "ftpisproxy", "INTEGER", "0", "0", "表"},
    {"rule_post", "ftpproxyport", "INTEGER", "80", "80", "表"},
    {"rule_post", "ftpproxyURL", "TEXT(200)", "''", "''", "表"},
    {"rule_post", "ftpproxyuser", "TEXT(200)", "''", "''", "表"},
    {"rule_post", "ftpproxypwd", "TEXT(200)", "''", "''", "表"},
    {"rule_post", "iscut", "BIT", "0", "0", "表"},
};

// Entries list the table, column, Jet type, ALTER default, the value given to existing rows and
// the message prefix; ftpdelay uses the verb "加" in its message.
const Column kBatchA2[] = {
    {"base", "trymax", "INTEGER", "1", "1", "系统表"},
    {"rule_c", "accessdelay", "INTEGER", "0", "0", "表"},
    {"rule_post", "ftpdelay", "INTEGER", "0", "0", "表", "加"},
    {"rule_c", "isurlencode", "BIT", "1", "1", "表"},
    {"rule_post", "transmod", "INTEGER", "0", "0", "表"},
    {"base", "transruleyd", "TEXT", "''", "''", "基本信息表"},
    {"base", "istrimrule", "BIT", "1", "1", "基本信息表"},
    {"base", "acceptlan", "TEXT(100)", "'zh-CN'", "'zh-CN'", "表"},
};

// For replyfield, new rows default to '' while rows that already exist get '正文'.
const Column kBatchA3[] = {
    {"rule_post", "postreferer", "TEXT", "''", "''", "表"},
    {"rule_post", "replyfield", "TEXT(50)", "''", "'正文'", "表"},
    {"base", "proxyget", "BIT", "0", "0", "表"},
};

// These columns are added before the conversion passes at the end of step245, which write
// paralistvalue and spfrompage.
const Column kConversionColumns1[] = {
    {"rule_key", "usenum", "INTEGER", "0", "0", "表"},
    {"rule_key", "psortlevel", "INTEGER", "1", "1", "表"},
    {"plan", "dayaction", "INTEGER", "0", "0", "表"},
    {"rule_post", "paralistvalue", "TEXT", "''", "''", "表"},
    {"rule_post", "accountmod", "BIT", "0", "0", "表"},
};

// The first three entries leave " NULL" out of their ALTER statement.
const Column kConversionColumns2[] = {
    {"rule_c", "spcodevalid", "TINYINT", "1", "1", "表", "加入", false},
    {"rule_c", "spendcodevalid", "TINYINT", "0", "0", "表", "加入", false},
    {"list", "cid", "INTEGER", "0", "0", "表", "加入", false},
    // Added columns take constant defaults only, so the line break is written out.
    {"rule_c", "ljxzlw", "TEXT", "'mailto:\r\njavascript:'", "''", "表"},
    {"rule_c", "cachecontrol", "BIT", "0", "0", "表"},
    {"rule_c", "spfrompage", "TEXT(30)", "''", "''", "表"},
    {"rule_c", "subpagemax", "INTEGER", "500", "500", "表"},
};

} // namespace

// showMessage may be empty; fail then only records the message.
SchemaSteps::SchemaSteps(QSqlDatabase db, std::function<void(const QString&)> showMessage)
    : m_db(std::move(db)), m_show(std::move(showMessage))
{
}

bool SchemaSteps::fail(const QString& message)
{
    // Keeps only the latest message and returns false, so a caller can return fail(...) directly.
    m_failure = message;
    if (m_show)
        m_show(message);
    return false;
}

bool SchemaSteps::hasColumn(const QString& table, const QString& column) const
{
    // A table that does not exist gives an empty record, so the column counts as missing and the
    // ALTER that follows fails with the column's message.
    return m_db.record(table).contains(column);
}

bool SchemaSteps::execOrFail(const QString& sql, const QString& message)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    return fail(message);
}

void SchemaSteps::execIgnoringErrors(const QString& sql)
{
    // Used for statements whose failure must not stop the upgrade, such as value mappings and
    // index drops.
    QSqlQuery q(m_db);
    q.exec(sql);
}

bool SchemaSteps::addColumn(const Column& c)
{
    const QString table = QString::fromLatin1(c.table);
    const QString column = QString::fromLatin1(c.column);
    // Every column is probed first, also those the old program added blindly: a step
    // that failed half-way runs again at the next start and must not trip over its own work.
    if (hasColumn(table, column))
        return true;
    // Without a message of its own, the message is built from the pattern. For {"rule_post",
    // "iscut", "BIT", ..., "表"} it reads 表[rule_post]更新失败,请手动加入布尔字段[iscut]或使用最新数据库!
    const QString message =
        c.message ? QString::fromUtf8(c.message)
                  : QString::fromUtf8(c.prefix) + u'[' + table + QStringLiteral("]更新失败,请手动") +
                        QString::fromUtf8(c.verb) + QString::fromUtf8(kindOf(QString::fromLatin1(c.type))) +
                        QStringLiteral("字段[") + column + QStringLiteral("]或使用最新数据库!");
    // Example: iscut gives "ALTER TABLE rule_post ADD COLUMN iscut <type> DEFAULT 0 NULL", where
    // the type comes from the SqlDialect of the open database.
    const QString add =
        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3 DEFAULT %4%5")
            .arg(table, column, SqlDialect::of(m_db).columnType(QString::fromLatin1(c.type)),
                 QString::fromUtf8(c.defaultSql), c.nullClause ? QStringLiteral(" NULL") : QString());
    if (!execOrFail(add, message))
        return false;
    // Existing rows then get fillSql, which may differ from the default (productver gets 20000,
    // certmode gets 2). A failed fill is ignored and leaves the default. Because the probe above
    // returns early, the fill runs only in the call that added the column.
    execIgnoringErrors(
        QStringLiteral("UPDATE %1 SET %2=%3").arg(table, column, QString::fromUtf8(c.fillSql)));
    return true;
}

bool SchemaSteps::run(const QString& version)
{
    struct Step
    {
        // previous, when set, is the lowest running version the step applies to.
        const char* version;
        const char* previous;
        std::function<bool()> body;
    };
    const auto columns = [this](std::initializer_list<Column> list) {
        // The list is copied into a vector because the array behind an initializer_list ends with
        // the full expression that built it, while the step's body runs later.
        return [this, list = std::vector<Column>(list)] {
            for (const Column& c : list) {
                if (!addColumn(c))
                    return false;
            }
            return true;
        };
    };
    // Steps are listed in ascending version order, because running only moves forward; the three
    // newest steps all name 2.6.20 as previous.
    const Step steps[] = {
        {"2.4.5", nullptr, [this] { return step245(); }},
        {"2.4.12", "2.4.5", [this] { return step2412(); }},
        {"2.4.18", "2.4.12", columns({{"plan", "keepfilename", "BIT", "0", "0", "表"}})},
        {"2.4.19", "2.4.18", [this] { return step2419(); }},
        {"2.4.22", "2.4.19", columns({{"rule_c", "testurl", "TEXT", "''", "''", "表", "添加"}})},
        {"2.4.23", "2.4.22", [this] { return step2423(); }},
        {"2.5", "2.4.23",
         columns({{"list", "paras", "TEXT", "''", "''", "", "", true,
                   "表[list]更新失败,请手动修改字段[paras]为备注类型或使用最新数据库!"},
                  {"plan", "delerrfile", "BIT", "1", "1", "", "", true,
                   "表[plan]更新失败,请手动修改字段[delerrfile]为布尔类型或使用最新数据库!"}})},
        {"2.6", "2.5",
         columns({{"rule_c", "usessl", "BIT", "0", "0", "", "", true,
                   "表[rule_c]更新失败,请手动修改字段[usessl]为布尔类型或使用最新数据库!"}})},
        {"2.6.6", "2.6", [this] { return step266(); }},
        {"2.6.14", "2.6.6", columns({{"rule_c", "listnorefer", "BIT", "0", "0", "表", "添加"}})},
        {"2.6.20", "2.6.14", columns({{"rule_key", "wordsplit", "TEXT(12)", "'='", "'='", "表", "添加"}})},
        // A publishing rule may let an article with a blank body through (off by default).
        {"2.7.1", "2.6.20", columns({{"rule_post", "emptybody", "BIT", "0", "0", "表", "添加"}})},
        // The target's certificate: new rules verify it, rules that exist already keep
        // accepting any (2) until the person chooses otherwise.
        {"2.7.3", "2.6.20",
         columns({{"rule_post", "certmode", "INTEGER", "0", "2", "表", "添加"},
                  {"rule_post", "certpin", "TEXT(255)", "''", "''", "表", "添加"}})},
        // Collection and publishing rules may keep connections to sites that allow it
        // (off by default, as every rule worked before).
        {"2.8.1", "2.6.20",
         columns({{"rule_c", "reuseconn", "BIT", "0", "0", "表", "添加"},
                  {"rule_post", "reuseconn", "BIT", "0", "0", "表", "添加"}})},
    };
    QString running = version;
    for (const Step& s : steps) {
        const QString stepVersion = QString::fromLatin1(s.version);
        // Example: from 2.4.12 the first two steps are skipped. 2.4.18 then runs because 2.4.12 is
        // not below its previous, and running becomes 2.4.18 for the next comparison.
        if (CompareVersions(running, stepVersion) >= 0)
            continue;
        if (s.previous && CompareVersions(running, QString::fromLatin1(s.previous)) < 0)
            continue;
        // A refused step counts as a failure and is not listed in ran().
        if (m_gate && !m_gate(stepVersion))
            return fail(QStringLiteral("%1 refused").arg(stepVersion));
        // A failing body has already set its own message.
        if (!s.body())
            return false;
        m_ran << stepVersion;
        // running lives only in this call; nothing here writes the new version to the database.
        running = stepVersion;
    }
    return true;
}

bool SchemaSteps::step245()
{
    for (const Column& c : kBatchA1) {
        if (!addColumn(c))
            return false;
    }
    // SQLite stores any value in any column, so the old yes/no columns that become
    // numbers need only their values mapped; sizes of text columns are not enforced.
    if (hasColumn(QStringLiteral("rule_post"), QStringLiteral("ymupdir")))
        execIgnoringErrors(
            QStringLiteral("UPDATE rule_post SET ymupdir=1 WHERE ymupdir=-1 OR lower(ymupdir)='true'"));
    if (hasColumn(QStringLiteral("plan"), QStringLiteral("ymdir")))
        execIgnoringErrors(QStringLiteral("UPDATE plan SET ymdir=1 WHERE ymdir=-1 OR lower(ymdir)='true'"));
    for (const Column& c : kBatchA2) {
        if (!addColumn(c))
            return false;
    }
    if (!hasColumn(QStringLiteral("base"), QStringLiteral("id"))) {
        // SQLite cannot add a key column to a table; the row id serves as the key.
        if (!execOrFail(QStringLiteral("ALTER TABLE base ADD COLUMN id INTEGER"),
                        QStringLiteral("表[base]更新失败,请手动加入自动编号字段[id]或使用最新数据库!")))
            return false;
        // Only an SQLite file can be this old; a server store is created at the current version.
        execIgnoringErrors(QStringLiteral("UPDATE base SET id=rowid"));
    }
    for (const Column& c : kBatchA3) {
        if (!addColumn(c))
            return false;
    }
    // Older files kept unique constraints on title and link; duplicates are decided by
    // the program, not by the table.
    execIgnoringErrors(QStringLiteral("DROP INDEX IF EXISTS title"));
    execIgnoringErrors(QStringLiteral("DROP INDEX IF EXISTS link"));

    for (const Column& c : kConversionColumns1) {
        if (!addColumn(c))
            return false;
    }
    for (const Column& c : kConversionColumns2) {
        if (!addColumn(c))
            return false;
    }
    // subpageendcode is not probed first, so a failure here is ignored.
    execIgnoringErrors(QStringLiteral("UPDATE rule_c SET subpageendcode='' WHERE subpageendcode='No'"));
    // The conversions run last, once the columns they write exist; the collection pass runs only
    // when the publishing pass succeeded.
    return convertPublishingRules24() && convertCollectionRules24();
}

bool SchemaSteps::step2412()
{
    if (!addColumn({"rule_c", "usegetpost", "BIT", "0", "0", "表"}) ||
        !addColumn({"plan", "postnum", "INTEGER", "0", "0", "表"}))
        return false;
    // isproxy is not probed, so a failed mapping of 2 to 0 is ignored.
    execIgnoringErrors(QStringLiteral("UPDATE base SET isproxy=0 WHERE isproxy=2"));
    // Existing rows get productver 20000, while new ones default to 0.
    return addColumn({"base", "productver", "INTEGER", "0", "20000", "表"}) &&
           addColumn({"base", "lockpwd", "TEXT(30)", "''", "''", "表"});
}

bool SchemaSteps::step2423()
{
    // Any negative value, or the text "true" in any case, becomes 1; this step always succeeds.
    if (hasColumn(QStringLiteral("rule_post"), QStringLiteral("ftppasv")))
        execIgnoringErrors(
            QStringLiteral("UPDATE rule_post SET ftppasv=1 WHERE ftppasv<0 OR lower(ftppasv)='true'"));
    return true;
}

bool SchemaSteps::step266()
{
    // IF NOT EXISTS lets the step run again without failing on indexes it has already made; the
    // link index is tried only once the title index exists.
    return execOrFail(QStringLiteral("CREATE INDEX IF NOT EXISTS ititle ON list (title)"),
                      QStringLiteral("表[list]更新失败,请手动为字段[title]添加索引或使用最新数据库!")) &&
           execOrFail(QStringLiteral("CREATE INDEX IF NOT EXISTS ilink ON list (link)"),
                      QStringLiteral("表[list]更新失败,请手动为字段[link]添加索引或使用最新数据库!"));
}

} // namespace mossgrove

/*
 * Builds a fresh demo program folder and fills its database with a demo plan. It refuses any
 * folder that is not missing, not empty and not marked by an earlier run. Otherwise it recreates
 * the folder with the marker file, a pictures folder, a database written by the external nox
 * program and a copy of the logo. insertPlan then writes, in one transaction through an Inserter,
 * a collection rule, a processing rule, a publishing rule, a plan referring to the three new row
 * ids, and a base update that ticks the plan for automatic running. The result is the plan id, or
 * 0 with the reason in error.
 */
#include "demofolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>

namespace mossgrove::demo {

namespace {

// Name of the file that marks a folder as made by a demo run. safeToReplace looks for it, and
// PrepareDemoFolder writes it right after recreating the folder, so a folder left behind by a
// failed run can still be replaced by the next one.
const char* const kMarker = ".mossgrove-demo";

// The groups the fresh database holds, one per kind, in this order.
enum Group
{
    kPlanGroup = 1,
    kCollectionGroup = 2,
    kIntermediateGroup = 3,
    kPublishingGroup = 4
};

// Joins the lines with CRLF and no trailing break, as the multi-line rule fields are stored:
// crlf({"png", "jpg", "gif"}) gives "png\r\njpg\r\ngif", and an empty list gives an empty string.
QString crlf(std::initializer_list<const char*> lines)
{
    QStringList list;
    for (const char* line : lines)
        list << QString::fromUtf8(line);
    return list.join(QStringLiteral("\r\n"));
}

// Runs statements on one connection and keeps only the first error. Once m_error is set, later
// insert and exec calls do nothing, so a caller can chain many writes and check error() once at
// the end.
class Inserter
{
public:
    explicit Inserter(QSqlDatabase db) : m_db(std::move(db)) {}

    // Builds the column list and the named placeholders from the row's keys in the same iteration
    // order, so each name lines up with its mark. A row of g_id and name prepares "INSERT INTO t
    // (g_id,name) VALUES (:g_id,:name)". Table and column names go into the SQL text; only the
    // values are bound. Returns the new row's id, or 0 after any error, earlier or now.
    int insert(const QString& table, const QVariantMap& row)
    {
        if (!m_error.isEmpty())
            return 0;
        QStringList names, marks;
        for (auto it = row.begin(); it != row.end(); ++it) {
            names << it.key();
            marks << u':' + it.key();
        }
        QSqlQuery q(m_db);
        q.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), marks.join(u',')));
        for (auto it = row.begin(); it != row.end(); ++it)
            q.bindValue(u':' + it.key(), it.value());
        if (!q.exec()) {
            // The table name is put in front so the reason tells which insert failed.
            m_error = QStringLiteral("%1: %2").arg(table, q.lastError().text());
            return 0;
        }
        return q.lastInsertId().toInt();
    }

    // Prepares the given SQL, whose named placeholders are the keys of values without the colon.
    // Nothing is returned, so success shows only as an empty error().
    void exec(const QString& sql, const QVariantMap& values)
    {
        if (!m_error.isEmpty())
            return;
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (auto it = values.begin(); it != values.end(); ++it)
            q.bindValue(u':' + it.key(), it.value());
        if (!q.exec())
            m_error = q.lastError().text();
    }

    const QString& error() const { return m_error; }

private:
    QSqlDatabase m_db;
    QString m_error;
};

// Allows replacing only a missing folder, an empty one (hidden entries count as contents) or one
// holding the marker. Otherwise it writes the refusal into error and returns false without
// touching the folder.
bool safeToReplace(const QString& folder, QString* error)
{
    const QDir dir(folder);
    if (!dir.exists() || dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ||
        QFileInfo::exists(dir.filePath(QString::fromLatin1(kMarker))))
        return true;
    *error = QStringLiteral("%1 is not a folder an earlier demo run made; its contents are left alone "
                            "(choose an empty or new folder)")
                 .arg(folder);
    return false;
}

// Writes the three rules, then the plan, then the base update, in this order because each later
// statement needs the earlier ids. After the first failure the remaining inserts return 0 and the
// update is skipped, so the function returns 0 with that first reason. Otherwise it returns the
// plan id.
int insertPlan(QSqlDatabase db, const DemoFolderRequest& r, QString* error)
{
    Inserter in(db);
    // The list addresses are built from r.sourceUrl, so the rule points at whatever port the
    // source site was given this run.
    const int cj = in.insert(
        QStringLiteral("rule_c"),
        {{QStringLiteral("name"), QStringLiteral("茶舍")},
         {QStringLiteral("g_id"), kCollectionGroup},
         // Each list stage visits the next line: page 1 (GBK), then page 2 (UTF-8).
         {QStringLiteral("Urllist"),
          r.sourceUrl + QStringLiteral("/list_1.htm\r\n") + r.sourceUrl + QStringLiteral("/list_2.htm")},
         {QStringLiteral("RLlist"), QStringLiteral("<!--list--><%content%><!--/list-->")},
         {QStringLiteral("RLlisttitle"), QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a></li>")},
         // Walked from the bottom of the page up, so the first entry is processed first.
         {QStringLiteral("sort"), 1},
         {QStringLiteral("getall"), 1},
         {QStringLiteral("len_t"), 2},
         {QStringLiteral("lentl"), 80},
         {QStringLiteral("urlattr"), QStringLiteral("src")},
         {QStringLiteral("pagesname"), QStringLiteral("文章页")},
         {QStringLiteral("pagesitem"), crlf({"<@文章页@>标题", "正文", "评论<@/文章页@>"})},
         {QStringLiteral("pagesrule"), QString()},
         {QStringLiteral("pagesurl"), QString()},
         {QStringLiteral("userparaname"), crlf({"缩略图", "标题", "正文", "文章网址", "评论"})},
         {QStringLiteral("userpararule"), crlf({"<@标题@><h1><%content%></h1><@/标题@>",
                                                "<@正文@><div id=\"content\"><%content%></div><@/正文@>",
                                                "<@评论@><li class=\"comment\"><%content%></li><@/评论@>"})},
         // 正文: holds files, paginated, trimmed, not empty; 评论: every match, trimmed.
         {QStringLiteral("userparaflag"),
          crlf({"<@标题@>0,0,0,,0,,0,-1,0,0<@/标题@>", "<@正文@>0,-1,0,,0,,-1,-1,-1,0<@/正文@>",
                "<@评论@>-1,0,0,,0,,0,-1,0,0<@/评论@>"})},
         {QStringLiteral("spfrompage"), QStringLiteral("文章页")},
         {QStringLiteral("subpageflag"), 1},
         {QStringLiteral("RLpage"), QStringLiteral("<div class=\"pages\"><%content%></div>")},
         {QStringLiteral("RLpageurl"), QStringLiteral("<a href=\"<%fileid%>\">")},
         {QStringLiteral("subpagemax"), 10},
         {QStringLiteral("down"), 1},
         {QStringLiteral("filetype"), crlf({"png", "jpg", "gif"})},
         {QStringLiteral("filedownsign"), QStringLiteral("src")},
         {QStringLiteral("charset"), 0}});
    // imgmarkfilename names the logo.png that PrepareDemoFolder copies into the folder next to the
    // database.
    const int key = in.insert(QStringLiteral("rule_key"),
                              {{QStringLiteral("name"), QStringLiteral("茶舍")},
                               {QStringLiteral("g_id"), kIntermediateGroup},
                               {QStringLiteral("key_title"), QString()},
                               {QStringLiteral("mg_title"), QString()},
                               {QStringLiteral("psortlevel"), 0},
                               {QStringLiteral("imgmark"), 1},
                               {QStringLiteral("imgmarkfilename"), QStringLiteral("logo.png")},
                               {QStringLiteral("imgwz"), 9},
                               {QStringLiteral("imgalpha"), 200},
                               {QStringLiteral("logow"), 1.0},
                               {QStringLiteral("logoh"), 1.0}});
    // The addresses point at the target site's /api routes. The field names title, content, source
    // and files are the form fields its post handler reads, and the check address puts the title
    // into the query its check handler reads.
    const int post =
        in.insert(QStringLiteral("rule_post"),
                  {{QStringLiteral("name"), QStringLiteral("茶友会")},
                   {QStringLiteral("g_id"), kPublishingGroup},
                   {QStringLiteral("URLchk"), r.targetUrl + QStringLiteral("/api/check?title=<%title%>")},
                   {QStringLiteral("URLpost"), r.targetUrl + QStringLiteral("/api/post")},
                   {QStringLiteral("URLreply"), r.targetUrl + QStringLiteral("/api/reply")},
                   // The comments of an article follow it as replies.
                   {QStringLiteral("isreply"), 1},
                   {QStringLiteral("replyfield"), QStringLiteral("comments")},
                   {QStringLiteral("paralistvalue"), QStringLiteral("<@comments@><[评论]><@/comments@>")},
                   {QStringLiteral("ptitle"), QStringLiteral("title")},
                   {QStringLiteral("pcontent"), QStringLiteral("content")},
                   {QStringLiteral("psurl"), QStringLiteral("source")},
                   {QStringLiteral("pfiles"), QStringLiteral("files")},
                   {QStringLiteral("Len_t_s"), 2},
                   {QStringLiteral("Len_t_l"), 80},
                   {QStringLiteral("Len_c_s"), 0},
                   {QStringLiteral("len_c_l"), 5000},
                   {QStringLiteral("codepage"), 1},
                   {QStringLiteral("URLfile"), r.targetUrl + QStringLiteral("/files")},
                   {QStringLiteral("ymupdir"), 1}});
    // Refers to the three rule rows by the ids just returned. If an earlier insert failed these
    // are 0, but then this insert does not run at all.
    const int plan = in.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("茶舍示例")},
                                                        {QStringLiteral("g_id"), kPlanGroup},
                                                        {QStringLiteral("rulecj"), cj},
                                                        {QStringLiteral("rulemg"), key},
                                                        {QStringLiteral("rulepost"), post},
                                                        {QStringLiteral("plandelay"), 2},
                                                        {QStringLiteral("chkmode"), 0},
                                                        {QStringLiteral("selfchk"), 1},
                                                        {QStringLiteral("prename"), QStringLiteral("tea")},
                                                        // The same date folder on disk as in the address.
                                                        {QStringLiteral("filepath"), FilesFolder(r.folder)},
                                                        {QStringLiteral("ymdir"), 1}});
    // Ticked and started at once; short waits so that a newcomer sees progress quickly.
    in.exec(
        QStringLiteral("UPDATE base SET isauto=1, recplansel=:sel, delaytime=5, readtimeout=10, trymax=1, "
                       "reccj=:cj, recmg=:key, recpost=:post, recplan=:plan"),
        {{QStringLiteral("sel"), QStringLiteral(",%1").arg(plan)},
         {QStringLiteral("cj"), cj},
         {QStringLiteral("key"), key},
         {QStringLiteral("post"), post},
         {QStringLiteral("plan"), plan}});
    // The update above has no WHERE clause, so every row of base changes. It stores the selection
    // as a comma before the id, for example ",3" for plan 3. Any error from the four inserts or
    // the update surfaces here.
    if (!in.error().isEmpty()) {
        *error = in.error();
        return 0;
    }
    return plan;
}

} // namespace

// Resolves a relative folder against the current directory, so the path stored in the plan and the
// one the target site serves are both absolute. For example, "run" under /tmp gives
// /tmp/run/site-files.
QString FilesFolder(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("site-files"));
}

// The steps run in a fixed order, and each failure returns 0 at once, leaving whatever was already
// made. Because the marker is written before the database, such a partial folder is still accepted
// by the next run.
int PrepareDemoFolder(const DemoFolderRequest& r, QString* error)
{
    if (!safeToReplace(r.folder, error))
        return 0;
    QDir dir(r.folder);
    // Removes everything, marker included, so the folder starts empty; the marker is written again
    // below.
    if (dir.exists() && !dir.removeRecursively()) {
        *error = QStringLiteral("cannot empty %1").arg(r.folder);
        return 0;
    }
    // mkpath also creates missing parent folders, and it succeeds when the folder already exists.
    if (!QDir().mkpath(r.folder) || !QDir().mkpath(FilesFolder(r.folder))) {
        *error = QStringLiteral("cannot create %1").arg(r.folder);
        return 0;
    }
    QFile marker(dir.filePath(QString::fromLatin1(kMarker)));
    if (!marker.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write in %1").arg(r.folder);
        return 0;
    }
    marker.write("Made by mossgrove-demo-site; replaced at every demo run.\n");
    marker.close();

    // The database is created by the nox program rather than here, so its tables exist before the
    // rows below are inserted.
    const QString database = dir.filePath(QStringLiteral("mv.mdb"));
    QProcess nox;
    nox.start(r.nox, {QStringLiteral("--create-database"), database});
    // Waits up to 60 seconds. A timeout, a crash or a nonzero exit code all count as failure, and
    // the message carries the process error text followed by whatever the program wrote to stderr.
    if (!nox.waitForFinished(60000) || nox.exitStatus() != QProcess::NormalExit || nox.exitCode() != 0) {
        *error = QStringLiteral("%1 --create-database failed: %2%3")
                     .arg(r.nox, nox.errorString(), QString::fromLocal8Bit(nox.readAllStandardError()));
        return 0;
    }
    const QString logo = QDir(r.demoFolder).filePath(QStringLiteral("logo.png"));
    // QFile::copy does not overwrite an existing file, but the folder was emptied above.
    if (!QFile::copy(logo, dir.filePath(QStringLiteral("logo.png")))) {
        *error = QStringLiteral("cannot copy %1").arg(logo);
        return 0;
    }
    int plan = 0;
    {
        // Uses a named connection so the default one is left alone. The enclosing block ends db's
        // lifetime before removeDatabase, which Qt needs so that no object still uses the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
        db.setDatabaseName(database);
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            // All inserts share one transaction. Commit happens only when insertPlan returned an
            // id, so a failed plan is never committed.
            db.transaction();
            plan = insertPlan(db, r, error);
            // A failed commit turns the result into 0 even though every insert succeeded.
            if (plan > 0 && !db.commit()) {
                *error = db.lastError().text();
                plan = 0;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
    return plan;
}

} // namespace mossgrove::demo

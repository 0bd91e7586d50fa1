/*
 * Sets up the loopback sites and worker processes for the multi-process drain tests. A source
 * server serves a list page and numbered article pages, and a target server answers duplicate
 * checks and posts. All counters sit under one mutex because the servers' threads call the
 * handlers. A post is recorded as soon as it arrives, before any hold, so a held post leaves the
 * article published while its sender waits. CreateArticlePlan writes rules whose patterns match
 * exactly the markup these pages produce. Each DrainWorker gets a temporary folder holding the ini
 * file and the log that start() points the process at.
 */
#include "support/drainfarm.h"

#include "storage/dialect.h"
#include "storage/inifile.h"
#include "storage/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QVariantMap>
#include <chrono>
#include <thread>

namespace mossgrove::test {

namespace {

// A form value or query item: '+' is a space there, which QUrlQuery leaves alone.
QString formValue(const QByteArray& encoded, const QString& name)
{
    // The spaces are restored before decoding so that an encoded plus survives: "title=a+b%2Bc"
    // becomes "title=a b%2Bc", and decoding then yields "a b+c".
    QByteArray text = encoded;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(text)).queryItemValue(name, QUrl::FullyDecoded);
}

QString titleOf(const HttpRequest& request)
{
    // The duplicate check carries the title in the URL's query, and the post carries it in the
    // form body. The query wins when it has a non-empty title, otherwise the body is read; an
    // empty result means neither had one.
    const qsizetype q = request.target.indexOf('?');
    if (q >= 0) {
        const QString fromQuery = formValue(request.target.mid(q + 1), QStringLiteral("title"));
        if (!fromQuery.isEmpty())
            return fromQuery;
    }
    return formValue(request.body, QStringLiteral("title"));
}

QByteArray articlePage(int n)
{
    // Title(n) is ASCII, so toLatin1 loses nothing. The six paragraphs, the h1 and the content div
    // are what the userpararule patterns of CreateArticlePlan pick out.
    const QByteArray title = ArticleSites::Title(n).toLatin1();
    QByteArray body;
    for (int p = 1; p <= 6; ++p)
        body += "<p>" + title + "：苔藓喜欢阴湿的环境，浇水要少量多次，盆土保持湿润而不积水。第" +
                QByteArray::number(p) + "段。</p>\n";
    return "<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body>\n<div class=\"nav\"><a href=\"/\">首页</a></div>\n<h1>" + title +
           "</h1>\n<div id=\"content\">" + body +
           "</div>\n<div class=\"foot\">版权所有</div></body></html>\n";
}

int insertRow(const QSqlDatabase& db, const QString& table, const QVariantMap& values, QString* error)
{
    // QVariantMap iterates in key order, and both loops walk it the same way, so the column list,
    // the placeholder list and the bound values line up. Table and column names are pasted into
    // the SQL, only the values are bound.
    QStringList names, params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << it.key();
        params << u':' + it.key();
    }
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), params.join(u',')));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(u':' + it.key(), it.value());
    if (!q.exec()) {
        *error = QStringLiteral("insert into %1: %2").arg(table, q.lastError().text());
        return 0;
    }
    // Returns 0 on a failed insert. Callers treat 0 as failure, which relies on stored ids being
    // nonzero.
    return SqlDialect::of(db).insertedId(db, q).toInt();
}

} // namespace

ArticleSites::ArticleSites(int articles, int latencyMs) : m_articles(articles), m_latencyMs(latencyMs)
{
    // The monotonic clock gives the elapsed times, and the wall-clock instant at start turns them
    // into epoch milliseconds for publications. This keeps recorded times ordered even if the
    // system clock moves.
    m_clock.start();
    m_epochAtStart = QDateTime::currentMSecsSinceEpoch();
    // Runs on the server thread inside each source handler, so every source answer is delayed by
    // the latency. The target's handlers never call it.
    const auto late = [this] {
        if (m_latencyMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_latencyMs));
    };
    QByteArray list =
        "<html><head><meta charset=\"utf-8\"><title>园艺杂志</title></head><body>\n<ul>\n<!--list-->\n";
    for (int n = 1; n <= articles; ++n) {
        list += "<li><a href=\"" + ArticlePath(n) + "\">" + Title(n).toLatin1() + "</a></li>\n";
        const QByteArray page = articlePage(n);
        // Each handler keeps its own copy of the page. m_firstArticle is set only by the first
        // article request, under the lock and before the latency sleep, so it marks when the
        // request arrived, not when it was answered.
        m_source.route(ArticlePath(n), [this, page, late](const HttpRequest&) {
            {
                std::lock_guard lock(m_lock);
                if (m_firstArticle < 0)
                    m_firstArticle = m_clock.elapsed();
            }
            late();
            HttpResponse r;
            r.body = page;
            r.contentType = "text/html; charset=utf-8";
            return r;
        });
    }
    list += "<!--/list-->\n</ul></body></html>\n";
    // The list page is finished only after the loop, so it links every article 1..articles between
    // the list markers that the RLlist pattern expects.
    m_source.route("/list.htm", [list, late](const HttpRequest&) {
        late();
        HttpResponse r;
        r.body = list;
        r.contentType = "text/html; charset=utf-8";
        return r;
    });
    // Both target routes go to member functions that share m_lock with the test-side accessors.
    m_target.route("/chk", [this](const HttpRequest& request) { return checkAnswer(request); });
    m_target.route("/post", [this](const HttpRequest& request) { return postAnswer(request); });
}

ArticleSites::~ArticleSites()
{
    // A post still held would keep the target's thread, and so its shutdown, waiting.
    releasePost();
}

QString ArticleSites::Title(int n)
{
    // The number is zero-padded to at least four digits: Title(7) is "moss-note-0007", while
    // Title(12345) is "moss-note-12345". Titles therefore sort by number only up to 9999.
    return QStringLiteral("moss-note-%1").arg(n, 4, 10, QLatin1Char('0'));
}

QByteArray ArticleSites::ArticlePath(int n)
{
    return "/art/" + QByteArray::number(n) + ".htm";
}

HttpResponse ArticleSites::checkAnswer(const HttpRequest& request)
{
    const QString title = titleOf(request);
    HttpResponse r;
    // Every check is counted, and the answer is "1" once any post of that exact title was
    // accepted.
    std::lock_guard lock(m_lock);
    ++m_checks;
    r.body = m_published.count(title) ? "1" : "0";
    return r;
}

HttpResponse ArticleSites::postAnswer(const HttpRequest& request)
{
    const QString title = titleOf(request);
    HttpResponse r;
    std::unique_lock lock(m_lock);
    if (title.isEmpty()) {
        r.body = "no title";
        return r;
    }
    // The publication is recorded before the hold, so publications() already shows it while the
    // poster still waits for an answer.
    const qint64 now = m_clock.elapsed();
    m_published[title].push_back(m_epochAtStart + now);
    m_lastPost = now;
    r.body = "[ok]";
    if (title == m_heldPost) {
        ++m_postsHeld;
        // wait_for releases m_lock while waiting, so other handlers and releasePost can proceed.
        // The wait ends when the held title is cleared or after 30 seconds, whichever comes first.
        // m_postsHeld counts the posts currently blocked here.
        m_postReleased.wait_for(lock, std::chrono::seconds(30), [this] { return m_heldPost.isEmpty(); });
        --m_postsHeld;
    }
    return r;
}

void ArticleSites::holdPost(int n)
{
    std::lock_guard lock(m_lock);
    // Only one title can be held at a time; a second call replaces the first. Posts already
    // waiting for the earlier title stay blocked until releasePost().
    m_heldPost = Title(n);
}

int ArticleSites::postsHeld() const
{
    std::lock_guard lock(m_lock);
    return m_postsHeld;
}

void ArticleSites::releasePost()
{
    {
        std::lock_guard lock(m_lock);
        m_heldPost.clear();
    }
    // Notifying after unlocking is fine because waiters check the predicate under the lock.
    // Clearing the title also stops later posts of it from being held.
    m_postReleased.notify_all();
}

std::map<QString, std::vector<qint64>> ArticleSites::publications() const
{
    std::lock_guard lock(m_lock);
    // Returns a copy taken under the lock, so the caller can inspect it while the servers keep
    // accepting posts.
    return m_published;
}

int ArticleSites::duplicateChecks() const
{
    std::lock_guard lock(m_lock);
    return m_checks;
}

qint64 ArticleSites::firstArticleRequestMs() const
{
    std::lock_guard lock(m_lock);
    return m_firstArticle;
}

qint64 ArticleSites::lastPublicationMs() const
{
    std::lock_guard lock(m_lock);
    return m_lastPost;
}

int CreateArticlePlan(const QSqlDatabase& db, const ArticleSites& sites, QString* error)
{
    QSqlQuery base(db);
    // Updates every row of base: no retries, no pause between actions, and a read timeout of 10.
    if (!base.exec(QStringLiteral("UPDATE base SET trymax=0, readtimeout=10, delaytime=0"))) {
        *error = base.lastError().text();
        return 0;
    }
    const QString name = QStringLiteral("苔藓笔记");
    const int cj = insertRow(
        db, QStringLiteral("rule_c"),
        {{QStringLiteral("name"), name},
         {QStringLiteral("Urllist"), sites.sourceUrl("/list.htm")},
         {QStringLiteral("RLlist"), QStringLiteral("<!--list--><%content%><!--/list-->")},
         {QStringLiteral("RLlisttitle"), QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a></li>")},
         {QStringLiteral("Urlfile"), QString()},
         {QStringLiteral("sort"), 0},
         {QStringLiteral("getall"), 1},
         {QStringLiteral("len_t"), 2},
         {QStringLiteral("lentl"), 80},
         {QStringLiteral("pagesname"), QStringLiteral("文章页")},
         {QStringLiteral("pagesitem"), QStringLiteral("<@文章页@>标题\r\n正文<@/文章页@>")},
         {QStringLiteral("userpararule"),
          QStringLiteral("<@标题@><h1><%content%></h1><@/标题@>\r\n"
                         "<@正文@><div id=\"content\"><%content%></div><@/正文@>")},
         {QStringLiteral("userparaflag"),
          QStringLiteral("<@标题@>0,0,0,,0,,0,1,0,0<@/标题@>\r\n<@正文@>0,0,0,,0,,0,1,1,0<@/正文@>")},
         {QStringLiteral("down"), 0},
         {QStringLiteral("accessdelay"), 0}},
        error);
    // The inserts form a chain: each runs only if the previous one returned an id, so *error keeps
    // the first failure's message. Rows inserted before a failure remain in the store.
    const int key = cj ? insertRow(db, QStringLiteral("rule_key"),
                                   {{QStringLiteral("name"), name},
                                    {QStringLiteral("psortlevel"), 0},
                                    {QStringLiteral("usenum"), 0},
                                    {QStringLiteral("imgmark"), 0}},
                                   error)
                       : 0;
    const int post = key ? insertRow(db, QStringLiteral("rule_post"),
                                     {{QStringLiteral("name"), name},
                                      {QStringLiteral("URLchk"), sites.targetUrl("/chk?title=<%title%>")},
                                      {QStringLiteral("URLpost"), sites.targetUrl("/post")},
                                      {QStringLiteral("ptitle"), QStringLiteral("title")},
                                      {QStringLiteral("pcontent"), QStringLiteral("content")},
                                      {QStringLiteral("Len_t_s"), 0},
                                      {QStringLiteral("Len_t_l"), 255},
                                      {QStringLiteral("Len_c_s"), 0},
                                      {QStringLiteral("len_c_l"), 100000000}},
                                     error)
                         : 0;
    const int group = post ? insertRow(db, QStringLiteral("glist"),
                                       {{QStringLiteral("g_name"), name},
                                        {QStringLiteral("g_type"), QStringLiteral("plan")}},
                                       error)
                           : 0;
    if (!group)
        return 0;
    // The plan binds the three rule ids and the plan group, with chkmode, selfchk and plandelay
    // all 0.
    return insertRow(db, QStringLiteral("plan"),
                     {{QStringLiteral("name"), name},
                      {QStringLiteral("g_id"), group},
                      {QStringLiteral("rulecj"), cj},
                      {QStringLiteral("rulemg"), key},
                      {QStringLiteral("rulepost"), post},
                      {QStringLiteral("chkmode"), 0},
                      {QStringLiteral("selfchk"), 0},
                      {QStringLiteral("plandelay"), 0}},
                     error);
}

bool CreateStoreWithNox(const QString& nox, const QString& url, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(nox, {QStringLiteral("--create-database"), url});
    // Allows the tool 60 seconds. If it is still running, it is killed and given 5 more seconds to
    // exit. *error receives the merged output in every case.
    const bool finished = p.waitForFinished(60000);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    *error = QString::fromUtf8(p.readAll());
    // Success needs all three: finished in time, a normal exit rather than a crash or kill, and
    // exit code 0.
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

DrainWorker::DrainWorker(const QString& nox, const QString& storeUrl, int leaseSeconds) : m_nox(nox)
{
    // Each worker's QTemporaryDir is a fresh folder, so the workers' ini files and logs never mix.
    IniFile ini(QDir(m_dir.path()).filePath(QString::fromLatin1(kIniFileName)));
    QString error;
    ini.writeString(QStringLiteral("database"), QStringLiteral("url"), storeUrl, &error);
    ini.writeString(QStringLiteral("database"), QStringLiteral("lease"), QString::number(leaseSeconds),
                    &error);
}

void DrainWorker::setIniValue(const QString& key, const QString& value)
{
    IniFile ini(QDir(m_dir.path()).filePath(QString::fromLatin1(kIniFileName)));
    QString error;
    // Writes into the same [database] section as the constructor, so it can also replace the url
    // or lease written there.
    ini.writeString(QStringLiteral("database"), key, value, &error);
}

DrainWorker::~DrainWorker()
{
    if (running()) {
        // Kills a still-running process and waits up to 5 seconds, so the QProcess is normally not
        // running when it is destroyed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DrainWorker::start(int planId)
{
    // A file, not a pipe: nobody reads the pipes of four busy workers while the test waits.
    m_process.setStandardOutputFile(QDir(m_dir.path()).filePath(QStringLiteral("nox.log")));
    // With merged channels, standard error goes into the same nox.log as standard output.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(m_nox, {QStringLiteral("--folder"), m_dir.path(), QStringLiteral("--drain"),
                            QString::number(planId)});
    if (!m_process.waitForStarted(10000))
        return false;
    m_pid = m_process.processId();
    return true;
}

void DrainWorker::kill()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool DrainWorker::waitFinished(int ms)
{
    // True at once when no process runs, including before start() and after an earlier wait.
    return !running() || m_process.waitForFinished(ms);
}

int DrainWorker::exitCode() const
{
    // A process ended by kill() counts as a crash exit and so gives -1, as does one still running.
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
               ? m_process.exitCode()
               : -1;
}

QString DrainWorker::output() const
{
    QFile f(QDir(m_dir.path()).filePath(QStringLiteral("nox.log")));
    // Rereads the whole log on each call, and gives an empty string when the file cannot be
    // opened, such as before start().
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int DrainWorker::articlesBegun() const
{
    // Counts occurrences of the begin-article phrase in the whole log, so a restarted worker's
    // count includes earlier lines in the same file.
    return int(output().count(QStringLiteral("执行：开始处理文章")));
}

} // namespace mossgrove::test

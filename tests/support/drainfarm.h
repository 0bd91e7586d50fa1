#pragma once

// Several mossgrove-nox processes draining one plan of a shared PostgreSQL store, as the
// multi-process test and the multi-process benchmark run them:
//  - ArticleSites: a loopback source of N numbered articles on one list page, optionally
//    answering every request late as a remote site would, and a loopback target that
//    counts the publications of each title and answers the duplicate check truthfully
//    (an article is on the target once it has been posted);
//  - CreateArticlePlan: the rules and the plan for those sites, written into a store;
//  - DrainWorker: one mossgrove-nox process with a program folder of its own whose
//    Mossgrove.ini names the store and the lease of its article claims.

#include "support/loopbackserver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mossgrove::test {

class ArticleSites
{
public:
    // The source answers each request after latencyMs milliseconds; the target at once.
    ArticleSites(int articles, int latencyMs = 0);
    ~ArticleSites();
    ArticleSites(const ArticleSites&) = delete;
    ArticleSites& operator=(const ArticleSites&) = delete;

    bool ready() const { return m_source.ready() && m_target.ready(); }
    int articles() const { return m_articles; }
    // The title of article n (1-based): ASCII, so that every code page sends it alike.
    static QString Title(int n);
    // Where the source serves article n.
    static QByteArray ArticlePath(int n);

    LoopbackServer& source() { return m_source; }
    LoopbackServer& target() { return m_target; }
    QString sourceUrl(const QByteArray& path) const { return QString::fromLatin1(m_source.url(path)); }
    QString targetUrl(const QByteArray& path) const { return QString::fromLatin1(m_target.url(path)); }

    // Holds the source's answers for article n until release(), so that whoever fetches
    // it stays in the middle of that article; articlesHeld() tells how many wait.
    void hold(int n) { m_source.hold(ArticlePath(n)); }
    int articlesHeld() const { return m_source.heldCount(); }
    void release() { m_source.releaseHeld(); }

    // The target takes the post of article n and then gives no answer until releasePost():
    // whoever posted it is left waiting with the article on the target but unrecorded.
    void holdPost(int n);
    int postsHeld() const;
    void releasePost();

    // Every publication the target accepted: title → the times (ms since the epoch).
    std::map<QString, std::vector<qint64>> publications() const;
    int duplicateChecks() const;
    // Milliseconds on a monotonic clock from this object's start to the first request for
    // an article page and to the last publication answered; -1 before either.
    qint64 firstArticleRequestMs() const;
    qint64 lastPublicationMs() const;
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    HttpResponse checkAnswer(const HttpRequest& request);
    HttpResponse postAnswer(const HttpRequest& request);

    int m_articles;
    int m_latencyMs;
    QElapsedTimer m_clock;
    qint64 m_epochAtStart = 0;
    mutable std::mutex m_lock;
    std::map<QString, std::vector<qint64>> m_published;
    int m_checks = 0;
    qint64 m_firstArticle = -1;
    qint64 m_lastPost = -1;
    QString m_heldPost;
    int m_postsHeld = 0;
    std::condition_variable m_postReleased;
    // Declared last: their threads call the handlers above until they stop.
    LoopbackServer m_source;
    LoopbackServer m_target;
};

// Writes the collection, intermediate and publishing rules for the sites and a plan binding
// them into the store (no pauses, no retries, no downloads; duplicates by link); the plan's
// id, or 0 with *error set.
int CreateArticlePlan(const QSqlDatabase& db, const ArticleSites& sites, QString* error);

// `mossgrove-nox --create-database url`; false with *error holding its output.
bool CreateStoreWithNox(const QString& nox, const QString& url, QString* error);

class DrainWorker
{
public:
    // A fresh program folder whose ini file names the store and the claims' lease.
    DrainWorker(const QString& nox, const QString& storeUrl, int leaseSeconds);
    ~DrainWorker();
    DrainWorker(const DrainWorker&) = delete;
    DrainWorker& operator=(const DrainWorker&) = delete;

    // Sets another value of the ini file's [database] section.
    void setIniValue(const QString& key, const QString& value);
    // Starts `mossgrove-nox --folder DIR --drain PLAN`, its output going to a file.
    bool start(int planId);
    qint64 pid() const { return m_pid; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // SIGKILL: no handler runs, nothing is released by the program itself.
    void kill();
    // Waits at most ms; false when it is still running.
    bool waitFinished(int ms);
    // The exit code after a normal end, else -1.
    int exitCode() const;
    QString folder() const { return m_dir.path(); }
    // Leaves the folder (with the log nox.log) behind for a look after a failure.
    void keepFolder() { m_dir.setAutoRemove(false); }
    QString output() const;
    // How many articles its work log says it began.
    int articlesBegun() const;

private:
    QString m_nox;
    QTemporaryDir m_dir;
    QProcess m_process;
    qint64 m_pid = 0;
};

} // namespace mossgrove::test

/*
 * Brings up a throwaway WordPress site for end-to-end tests. The constructor first checks that the
 * needed programs exist, then makes a temporary folder and starts a private database server in it.
 * It lays out a site folder that reuses the packaged WordPress, starts a detached shell watcher,
 * runs the installer script and finally starts PHP's built-in web server. Both ports come from
 * free loopback ports, and each server gets up to three attempts; when the web port changes,
 * prepareSite rewrites wp-config.php so the site's address follows it. Any failure leaves m_ready
 * false and a message in m_problem.
 */
#include "wordpresssite.h"

#include "support/peerprocesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

using mossgrove::test::FreeLoopbackPort;
using mossgrove::test::WaitForPort;

namespace e2e {

namespace {

// Root of the packaged install: prepareSite copies its top-level PHP files and links its
// wp-includes and wp-admin folders into the site.
const QString kWordPress = QStringLiteral("/usr/share/wordpress");

// Returns the first of the two server binaries that is executable, trying mariadbd before mysqld;
// an empty result is what Missing reports as a missing package.
QString databaseServer()
{
    for (const char* path : {"/usr/sbin/mariadbd", "/usr/sbin/mysqld"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return {};
}

// Ends a server; one that leads a process group of its own ends with its whole group
// (PHP's server workers outlive their parent otherwise).
void stop(std::unique_ptr<QProcess>& process, bool group = false)
{
    // Returns early when the server was never created or has already ended, so stop can be called
    // from a retry loop and again from the destructor.
    if (!process || process->state() == QProcess::NotRunning)
        return;
    const pid_t pid = pid_t(process->processId());
    // A negative pid addresses the whole process group; this works only because the web server's
    // child called setpgid(0, 0), which makes its pid the group id.
    if (group)
        ::kill(-pid, SIGTERM);
    else
        process->terminate();
    // Ten seconds for a graceful exit, then a hard kill and up to five more seconds.
    if (!process->waitForFinished(10000)) {
        group ? void(::kill(-pid, SIGKILL)) : process->kill();
        process->waitForFinished(5000);
    }
    // waitForFinished waits only for the group leader, so the group is killed once more even after
    // a clean exit, catching workers still alive.
    if (group)
        ::kill(-pid, SIGKILL);
}

// Until the server accepts connections; false at once when it ends instead (a taken port,
// a folder it cannot write).
bool waitForPort(QProcess& server, int port)
{
    // The budget is counted in nominal 200 ms slices, so at most 150 probes, about 30 s; the
    // process state is checked between probes so that a server that died is not waited on for the
    // full time.
    for (int waited = 0; waited < 30000; waited += 200) {
        if (WaitForPort(port, 200))
            return true;
        if (server.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // WriteOnly truncates any existing file; a short write counts as failure, just like a failed
    // open.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

QString WordPressSite::Missing()
{
    // Every missing piece is collected instead of stopping at the first, so one skip message names
    // all of them.
    QStringList missing;
    if (!QFileInfo::exists(kWordPress + QStringLiteral("/wp-settings.php")))
        missing << QStringLiteral("wordpress");
    // The mysqli probe runs only when php exists; php -r exits with 0 only when the extension is
    // loaded.
    if (QStandardPaths::findExecutable(QStringLiteral("php")).isEmpty())
        missing << QStringLiteral("php-cli");
    else if (QProcess::execute(
                 QStringLiteral("php"),
                 {QStringLiteral("-r"), QStringLiteral("exit(extension_loaded('mysqli')?0:1);")}) != 0)
        missing << QStringLiteral("php-mysql");
    if (databaseServer().isEmpty())
        missing << QStringLiteral("mariadb-server");
    // An empty string means nothing is missing, which is what the constructor tests.
    return missing.isEmpty()
               ? QString()
               : QStringLiteral("Debian packages missing: ") + missing.join(QStringLiteral(", "));
}

WordPressSite::WordPressSite()
{
    // Returns before any folder is created, so m_dir stays empty and the destructor removes
    // nothing.
    if (const QString missing = Missing(); !missing.isEmpty()) {
        m_problem = missing;
        return;
    }
    // QTemporaryDir replaces the X's with random characters. Auto-removal is turned off because
    // the folder must outlive this local; the destructor or the watcher deletes it later.
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("mossgrove-wp-XXXXXX")));
    dir.setAutoRemove(false);
    m_dir = dir.path();
    // The order is required: prepareSite writes the database's final port into wp-config.php, so
    // the database must already be running. The watcher starts only once there are servers for it
    // to end.
    if (!startDatabase() || !prepareSite())
        return;
    watchOverServers();

    QString output;
    // The installer script gets the site root and the database port as arguments; on failure its
    // stdout and stderr together become the problem text.
    if (!php({QStringLiteral(MOSSGROVE_WP_TEST_DIR "/install.php"), root(), QString::number(m_dbPort)},
             &output)) {
        m_problem = QStringLiteral("the WordPress installer failed: ") + output;
        return;
    }
    // Two workers: a picture the interface downloads from the site itself needs a second
    // one while the first waits for it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PHP_CLI_SERVER_WORKERS"), QStringLiteral("2"));
    // Each attempt first ends any earlier web server's whole group, so a half-started server does
    // not keep holding the port.
    for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
        stop(m_web, true);
        m_web = std::make_unique<QProcess>();
        m_web->setProcessEnvironment(env);
        // Runs in the child before exec and makes the server the leader of its own process group,
        // so stop and the watcher can end all its workers with one group kill.
        m_web->setChildProcessModifier([] { ::setpgid(0, 0); });
        // Both streams append to the same log across attempts, so output from failed attempts
        // stays in it.
        m_web->setStandardOutputFile(m_dir + QStringLiteral("/web.log"), QIODevice::Append);
        m_web->setStandardErrorFile(m_dir + QStringLiteral("/web.log"), QIODevice::Append);
        m_web->start(QStringLiteral("php"),
                     {QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(m_webPort),
                      QStringLiteral("-t"), root()});
        // Ready only when the process started within 5 s and its port then accepts connections.
        m_ready = m_web->waitForStarted(5000) && waitForPort(*m_web, m_webPort);
        if (m_ready)
            writeFile(m_dir + QStringLiteral("/web.pid"), QByteArray::number(m_web->processId()));
        if (!m_ready) {
            // Another program took the port since it was picked: the site's address must
            // change with it, in the configuration too.
            m_webPort = FreeLoopbackPort();
            // A second prepareSite call keeps the files and links already made and rewrites
            // wp-config.php with the new url(); if it fails, m_problem is already set and m_ready
            // stays false.
            if (!prepareSite())
                return;
        }
    }
    if (!m_ready)
        m_problem = QStringLiteral("PHP's web server did not start");
}

WordPressSite::~WordPressSite()
{
    // Both servers are stopped before the folder they run from is deleted; the web server is
    // stopped as a group because it leads one.
    stop(m_web, true);
    stop(m_database);
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

QString WordPressSite::url() const
{
    // WP_HOME and WP_SITEURL in wp-config.php are built from this value, so it must name the port
    // the web server really listens on.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_webPort);
}

bool WordPressSite::startDatabase()
{
    const QString data = m_dir + QStringLiteral("/db");
    QDir().mkpath(data);
    // The server's user passes through the (private) temporary folder to its own.
    QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                     QFile::ExeOther);
    // The server refuses to run as root; its own user (or nobody) owns its folder.
    QStringList userOption;
    // Only when the test runs as root: the data folder is given to the mysql user, or to nobody if
    // that user does not exist, and --user tells the server to run as that account.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("mysql");
        if (!user)
            user = ::getpwnam("nobody");
        // Only the data folder is handed over; m_dir stays with the test's user, and the server
        // reaches its data through the execute bits set above.
        if (!user || ::chown(QFile::encodeName(data).constData(), user->pw_uid, user->pw_gid) != 0) {
            m_problem = QStringLiteral("cannot hand %1 to the database server's user").arg(data);
            return false;
        }
        userOption << QStringLiteral("--user=") + QString::fromLocal8Bit(user->pw_name);
    }
    // Each attempt picks a fresh port, because a failed start may mean another program took the
    // one picked before.
    for (int attempt = 0; attempt < 3; ++attempt) {
        stop(m_database);
        m_dbPort = FreeLoopbackPort();
        m_database = std::make_unique<QProcess>();
        // With merged channels and one output file, both stdout and stderr land in db.log, which
        // is where the final error text comes from.
        m_database->setProcessChannelMode(QProcess::MergedChannels);
        m_database->setStandardOutputFile(m_dir + QStringLiteral("/db.log"), QIODevice::Append);
        // An empty data folder and no privilege tables: a throwaway server on loopback
        // that only this test talks to, started in about a second.
        m_database->start(databaseServer(),
                          QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                                      QStringLiteral("--socket=") + data + QStringLiteral("/server.sock"),
                                      QStringLiteral("--pid-file=") + data + QStringLiteral("/server.pid"),
                                      QStringLiteral("--port=%1").arg(m_dbPort),
                                      QStringLiteral("--bind-address=127.0.0.1"),
                                      QStringLiteral("--skip-grant-tables"), QStringLiteral("--skip-log-bin"),
                                      QStringLiteral("--character-set-server=utf8mb4"),
                                      QStringLiteral("--collation-server=utf8mb4_unicode_ci"),
                                      QStringLiteral("--innodb-buffer-pool-size=32M"),
                                      QStringLiteral("--innodb-log-file-size=8M"),
                                      QStringLiteral("--innodb-flush-log-at-trx-commit=0")} +
                              userOption);
        if (m_database->waitForStarted(5000) && waitForPort(*m_database, m_dbPort))
            return true;
    }
    // After three failed attempts, only the last 2000 bytes of the log go into the message; if the
    // log cannot be opened, the message ends after the colon.
    QFile log(m_dir + QStringLiteral("/db.log"));
    m_problem =
        QStringLiteral("the database server did not start: ") +
        (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString());
    return false;
}

bool WordPressSite::prepareSite()
{
    // The packaged site reads its settings from /etc/wordpress by host name; this one has
    // its own wp-config.php, so the small top-level files are copied and the two large
    // folders linked (their files find the rest through ABSPATH, which is this folder).
    const QString site = root();
    // A port of 0 means this is the first call. Later calls from the constructor's retry loop keep
    // the new port it has just picked.
    if (m_webPort == 0)
        m_webPort = FreeLoopbackPort();
    // mkpath also creates the site folder itself, so no separate step is needed for it.
    if (!QDir().mkpath(site + QStringLiteral("/wp-content/uploads")) ||
        !QDir().mkpath(site + QStringLiteral("/wp-content/plugins")) ||
        !QDir().mkpath(site + QStringLiteral("/wp-content/themes"))) {
        m_problem = QStringLiteral("cannot create %1").arg(site);
        return false;
    }
    const QDir packaged(kWordPress);
    for (const QString& name : packaged.entryList({QStringLiteral("*.php")}, QDir::Files)) {
        // The packaged wp-config.php is skipped because the site writes its own; files already
        // copied by an earlier call are skipped too, since QFile::copy does not overwrite.
        if (name == QLatin1String("wp-config.php") || QFileInfo::exists(site + u'/' + name))
            continue;
        if (!QFile::copy(packaged.filePath(name), site + u'/' + name)) {
            m_problem = QStringLiteral("cannot copy %1").arg(name);
            return false;
        }
    }
    for (const char* folder : {"wp-includes", "wp-admin"}) {
        const QString link = site + u'/' + QLatin1String(folder);
        // A link left by an earlier call is kept as it is; otherwise a new link is made to the
        // packaged folder.
        if (!QFileInfo(link).isSymLink() && !QFile::link(packaged.filePath(QLatin1String(folder)), link)) {
            m_problem = QStringLiteral("cannot link %1").arg(link);
            return false;
        }
    }
    const QString interface = QStringLiteral(MOSSGROVE_WP_PUBLISHER_DIR "/mossgrove-wp.php");
    // Removed first because QFile::copy will not overwrite, so each call installs a fresh copy of
    // the interface.
    QFile::remove(site + QStringLiteral("/mossgrove-wp.php"));
    if (!QFile::copy(interface, site + QStringLiteral("/mossgrove-wp.php"))) {
        m_problem = QStringLiteral("cannot copy %1").arg(interface);
        return false;
    }
    // %1 becomes the database port. The multi-argument arg fills both %2 places with url() and %3
    // with kKey. The empty password goes with the database server started with
    // --skip-grant-tables. Cron and automatic updates are turned off.
    const QByteArray config = QStringLiteral("<?php\n"
                                             "define('DB_NAME', 'wordpress');\n"
                                             "define('DB_USER', 'root');\n"
                                             "define('DB_PASSWORD', '');\n"
                                             "define('DB_HOST', '127.0.0.1:%1');\n"
                                             "define('DB_CHARSET', 'utf8mb4');\n"
                                             "define('DB_COLLATE', '');\n"
                                             "define('WP_HOME', '%2');\n"
                                             "define('WP_SITEURL', '%2');\n"
                                             "define('DISABLE_WP_CRON', true);\n"
                                             "define('AUTOMATIC_UPDATER_DISABLED', true);\n"
                                             "define('WP_DEBUG', false);\n"
                                             "define('MOSSGROVE_KEY', '%3');\n"
                                             "$table_prefix = 'wp_';\n"
                                             "if (!defined('ABSPATH')) define('ABSPATH', __DIR__ . '/');\n"
                                             "require_once ABSPATH . 'wp-settings.php';\n")
                                  .arg(m_dbPort)
                                  .arg(url(), QLatin1String(kKey))
                                  .toUtf8();
    // writeFile truncates, so a configuration from an earlier call is fully replaced.
    if (!writeFile(site + QStringLiteral("/wp-config.php"), config)) {
        m_problem = QStringLiteral("cannot write wp-config.php");
        return false;
    }
    return true;
}

bool WordPressSite::php(const QStringList& arguments, QString* output)
{
    QProcess p;
    // Every helper script runs with the site root as its working directory.
    p.setWorkingDirectory(root());
    p.start(QStringLiteral("php"), arguments);
    // A script still running after 60 s is killed and reported as not finished.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        *output = QStringLiteral("php did not finish");
        return false;
    }
    *output = QString::fromUtf8(p.readAllStandardOutput());
    // Standard error is read every time but added to the output only on failure, so a successful
    // call returns stdout alone; posts() needs that stdout to be pure JSON.
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    // A crash is treated like a non-zero exit code: both count as failure.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *output += errors;
        return false;
    }
    return true;
}

QJsonArray WordPressSite::posts()
{
    QString output;
    if (!php({QStringLiteral(MOSSGROVE_WP_TEST_DIR "/dump.php"), root()}, &output)) {
        m_problem = QStringLiteral("dump.php failed: ") + output;
        return {};
    }
    // Output that is not a JSON array gives an empty array here without setting m_problem.
    return QJsonDocument::fromJson(output.toUtf8()).array();
}

void WordPressSite::watchOverServers()
{
    // A test run that crashes never reaches the destructor; a watcher outside it ends the
    // database server (and the web server, once started) and removes the folder.
    const QString script =
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                       "[ -f '%2/db/server.pid' ] && kill $(cat '%2/db/server.pid'); "
                       "[ -f '%2/web.pid' ] && kill -- -$(cat '%2/web.pid'); sleep 2; rm -rf '%2'")
            .arg(::getpid())
            .arg(m_dir);
    QProcess watcher;
    watcher.setProgram(QStringLiteral("/bin/sh"));
    watcher.setArguments({QStringLiteral("-c"), script});
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    // The detached shell does not depend on this QProcess object or on the test process. Its
    // standard streams go to the null device, so it holds no pipe of the test's.
    watcher.startDetached();
}

} // namespace e2e

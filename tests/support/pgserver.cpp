/*
 * Runs a private PostgreSQL server for the tests. The constructor finds the newest installed
 * server programs, creates a data folder with initdb, and starts the server with pg_ctl on a free
 * loopback port. It then starts a detached shell watcher that cleans up if the test process dies,
 * and prepares a mossgrove database with citext. Every server program goes through run, which
 * switches to the user nobody when the tests run as root. admin opens a short-lived Qt connection
 * per statement, and url gives tests a connection string. With MOSSGROVE_TEST_STORE=postgresql a
 * gtest global environment builds one server for the whole run and publishes it through Shared.
 */
#include "support/pgserver.h"

#include "support/peerprocesses.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace mossgrove::test {

namespace {

// Set only through SetShared, which the environment calls in SetUp and TearDown.
PostgresServer* g_shared = nullptr;
// Counter giving each admin connection a unique Qt connection name.
int g_admin = 0;

QString serverBinaries()
{
    // Debian keeps each major version's programs apart; the newest installed one serves.
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    // Example: folders 13, 15 and 16 where only 13 and 15 hold an executable initdb give
    // /usr/lib/postgresql/15/bin. A folder name that is not a version yields a null version, which
    // never beats the starting one. Nothing found gives an empty string.
    for (const QString& v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() && n > bestVersion) {
            best = bin;
            bestVersion = n;
        }
    }
    return best;
}

// With MOSSGROVE_TEST_STORE=postgresql the whole run works on one PostgreSQL server.
class ServerStoreEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_server = std::make_unique<PostgresServer>();
        // If the server cannot be prepared, a missing installation skips the PostgreSQL variant,
        // while an installed server that fails fails it.
        if (!m_server->ready()) {
            const QString problem = m_server->problem();
            const bool installed = PostgresServer::Installed();
            m_server.reset();
            if (!installed)
                GTEST_SKIP() << "PostgreSQL variant skipped: " << problem.toStdString();
            FAIL() << "PostgreSQL test server: " << problem.toStdString();
        }
        // Published only after readiness, so Shared() is either null or a ready server.
        PostgresServer::SetShared(m_server.get());
    }
    void TearDown() override
    {
        PostgresServer::SetShared(nullptr);
        m_server.reset();
    }

private:
    std::unique_ptr<PostgresServer> m_server;
};

} // namespace

void AddServerStoreEnvironment()
{
    if (UseServerStore())
        ::testing::AddGlobalTestEnvironment(new ServerStoreEnvironment);
}

bool UseServerStore()
{
    // Case is ignored, so "PostgreSQL" selects the server store too.
    return qEnvironmentVariable("MOSSGROVE_TEST_STORE")
               .compare(QStringLiteral("postgresql"), Qt::CaseInsensitive) == 0;
}

bool PostgresServer::Installed()
{
    return !serverBinaries().isEmpty() && QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"));
}

PostgresServer* PostgresServer::Shared()
{
    return g_shared;
}

void PostgresServer::SetShared(PostgresServer* server)
{
    g_shared = server;
}

PostgresServer::PostgresServer()
{
    m_bin = serverBinaries();
    if (m_bin.isEmpty()) {
        m_problem =
            QStringLiteral("PostgreSQL server programs are not installed (Debian package postgresql)");
        return;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        m_problem =
            QStringLiteral("Qt's PostgreSQL driver is not installed (Debian package libqt6sql6-psql)");
        return;
    }
    // A folder of our own, not a QTemporaryDir: the server's user must own it.
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("mossgrove-pg-XXXXXX")));
    dir.setAutoRemove(false);
    m_dir = dir.path();
    // PostgreSQL refuses to run as root, so under root every server program runs as nobody, who
    // must then own the folder.
    m_asNobody = ::geteuid() == 0;
    if (m_asNobody) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(QFile::encodeName(m_dir).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_problem = QStringLiteral("cannot hand %1 to the user nobody").arg(m_dir);
            return;
        }
    }
    // -A trust lets the user mossgrove connect without a password, which admin and url rely on.
    const QString data = m_dir + QStringLiteral("/data");
    QString output;
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("mossgrove"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             &output)) {
        m_problem = QStringLiteral("initdb failed: ") + output;
        return;
    }
    // Up to three tries, each on a fresh port, because a port from FreeLoopbackPort can be taken
    // before the server binds it; m_problem keeps pg_ctl's output from the last failed try.
    for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
        m_port = FreeLoopbackPort();
        // Durability is of no use to a server that is thrown away after the run.
        m_options =
            QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                           "-c synchronous_commit=off -c full_page_writes=off -c client_min_messages=warning")
                .arg(m_port)
                .arg(m_dir);
        m_ready = start();
    }
    if (!m_ready) {
        m_problem = QStringLiteral("the server did not start: ") + m_problem;
        return;
    }
    // The watcher starts only once a server is running.
    watchOverServer();
    // citext once for every test schema, in the schema that every search path ends with.
    if (!admin(QStringLiteral("CREATE DATABASE mossgrove")) ||
        !admin(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public"),
               QStringLiteral("mossgrove"))) {
        // The server keeps running here; the destructor still stops it because it checks for the
        // pid file, not m_ready.
        m_ready = false;
        m_problem = QStringLiteral("the test database could not be prepared");
    }
}

PostgresServer::~PostgresServer()
{
    if (m_dir.isEmpty())
        return;
    // The server is stopped only while its pid file exists, in immediate mode to skip a clean
    // shutdown; the folder is removed in every case.
    if (QFileInfo::exists(m_dir + QStringLiteral("/data/postmaster.pid"))) {
        QString output;
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            &output);
    }
    QDir(m_dir).removeRecursively();
}

bool PostgresServer::start()
{
    QString output;
    // -w with -t 30 makes pg_ctl wait up to 30 seconds until the server accepts connections, so
    // true means admin can connect.
    const bool started =
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-l"),
             m_dir + QStringLiteral("/server.log"), QStringLiteral("-o"), m_options, QStringLiteral("-w"),
             QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("start")},
            &output);
    if (!started)
        m_problem = output;
    return started;
}

bool PostgresServer::stop()
{
    QString output;
    const bool stopped = run(QStringLiteral("pg_ctl"),
                             {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"),
                              QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                             &output);
    if (!stopped)
        m_problem = output;
    return stopped;
}

void PostgresServer::watchOverServer()
{
    // A test run that crashes never reaches the destructor; a watcher outside it stops the
    // server and removes its folder once this process is gone.
    const QString stop = (m_asNobody ? QStringLiteral("runuser -u nobody -- ") : QString()) + m_bin +
                         QStringLiteral("/pg_ctl -D '%1/data' -m immediate stop").arg(m_dir);
    // Example with pid 4242: the shell polls kill -0 4242 once a second. Once the test process is
    // gone, it stops the server if the pid file remains and deletes the folder, which it also does
    // after a normal destructor run.
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                                          "[ -f '%2/data/postmaster.pid' ] && %3; rm -rf '%2'")
                               .arg(::getpid())
                               .arg(m_dir, stop);
    QProcess watcher;
    watcher.setProgram(QStringLiteral("/bin/sh"));
    watcher.setArguments({QStringLiteral("-c"), script});
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    // Detached so the watcher outlives this process.
    watcher.startDetached();
}

bool PostgresServer::run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The server's user must be able to stand in the working folder.
    p.setWorkingDirectory(m_dir);
    // Programs come from the chosen version's bin folder, not from PATH.
    const QString path = m_bin + u'/' + program;
    if (m_asNobody)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), path} +
                    arguments);
    else
        p.start(path, arguments);
    // Waits up to 60 seconds; on timeout the process is killed and the failure is reported in
    // output.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        *output = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PostgresServer::admin(const QString& sql, const QString& database)
{
    // Each call gets a fresh connection name. The QSqlDatabase lives only inside the inner block,
    // so no handle to the connection remains when removeDatabase runs, as Qt requires.
    const QString name = QStringLiteral("pg-admin-%1").arg(++g_admin);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(QStringLiteral("mossgrove"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok)
                m_problem = q.lastError().text();
        } else {
            m_problem = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QString PostgresServer::url(const QString& database, const QString& schema) const
{
    QString u = QStringLiteral("postgresql://mossgrove@127.0.0.1:%1/%2").arg(m_port).arg(database);
    if (!schema.isEmpty())
        u += QStringLiteral("?options=-csearch_path%3D") + schema + QStringLiteral(",public");
    return u;
}

bool PostgresServer::createDatabase(const QString& name)
{
    // The name goes into the statement unquoted, so it must be a plain SQL identifier.
    return admin(QStringLiteral("CREATE DATABASE %1").arg(name));
}

bool PostgresServer::createSchema(const QString& name)
{
    return admin(QStringLiteral("CREATE SCHEMA %1").arg(name), QStringLiteral("mossgrove"));
}

void PostgresServer::dropSchema(const QString& name)
{
    // CASCADE drops every object in the schema, and IF EXISTS makes a missing schema no error; the
    // result is not checked.
    admin(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(name), QStringLiteral("mossgrove"));
}

} // namespace mossgrove::test

#pragma once

// A real PostgreSQL server for the storage and engine suites: initdb into a temporary
// folder, started on a free loopback port (as the user nobody when the tests run as
// root, since the server refuses root), stopped and removed at the end of the test run.
// Every test gets a schema of its own on it, so tests never see each other's rows.

#include <QString>

namespace mossgrove::test {

// Whether this run's TestFolders use the server (MOSSGROVE_TEST_STORE=postgresql).
bool UseServerStore();
// Registers the environment that starts the run's server when UseServerStore() (test mains
// call it after InitGoogleTest).
void AddServerStoreEnvironment();

class PostgresServer
{
public:
    // Starts a server; ready() tells whether it runs, problem() why not.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool ready() const { return m_ready; }
    QString problem() const { return m_problem; }
    // Whether the server's programs are installed at all.
    static bool Installed();

    // The address of a database on it (created when missing), optionally with a search
    // path that puts the given schema first.
    QString url(const QString& database, const QString& schema = {}) const;
    bool createDatabase(const QString& name);
    bool createSchema(const QString& name);
    void dropSchema(const QString& name);

    // Stops the server (its clients lose their connections) and starts it again on the
    // same port with the same data.
    bool stop();
    bool start();

    // The run's one server, started by the environment of the test main; null outside.
    static PostgresServer* Shared();
    static void SetShared(PostgresServer* server);

private:
    bool run(const QString& program, const QStringList& arguments, QString* output);
    void watchOverServer();
    bool admin(const QString& sql, const QString& database = QStringLiteral("postgres"));

    QString m_bin;
    QString m_dir;
    int m_port = 0;
    QString m_options; // the server's command-line options
    bool m_ready = false;
    bool m_asNobody = false;
    QString m_problem;
};

} // namespace mossgrove::test

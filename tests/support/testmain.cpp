// Every test executable runs under a QCoreApplication, as the program does: the SQL
// driver plugins and the event loop that waits pump need one.

#include "support/pgserver.h"

#include <QCoreApplication>
#include <memory>

#include <gtest/gtest.h>

namespace {

// With MOSSGROVE_TEST_STORE=postgresql the whole run works on one PostgreSQL server.
class ServerStoreEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_server = std::make_unique<mossgrove::test::PostgresServer>();
        if (!m_server->ready()) {
            const QString problem = m_server->problem();
            const bool installed = mossgrove::test::PostgresServer::Installed();
            m_server.reset();
            if (!installed)
                GTEST_SKIP() << "PostgreSQL variant skipped: " << problem.toStdString();
            FAIL() << "PostgreSQL test server: " << problem.toStdString();
        }
        mossgrove::test::PostgresServer::SetShared(m_server.get());
    }
    void TearDown() override
    {
        mossgrove::test::PostgresServer::SetShared(nullptr);
        m_server.reset();
    }

private:
    std::unique_ptr<mossgrove::test::PostgresServer> m_server;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (mossgrove::test::UseServerStore())
        ::testing::AddGlobalTestEnvironment(new ServerStoreEnvironment);
    return RUN_ALL_TESTS();
}

// Every test executable runs under a QCoreApplication, as the program does: the SQL
// driver plugins and the event loop that waits pump need one.

#include "support/pgserver.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    mossgrove::test::AddServerStoreEnvironment();
    return RUN_ALL_TESTS();
}

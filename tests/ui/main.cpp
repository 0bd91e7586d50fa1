// Widget tests run under the program's own application object, so an exception that
// reaches the event loop is handled as in the program; without a display they draw
// offscreen.

#include "main/application.h"
#include "support/pgserver.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As in the program: the embedded browser shares OpenGL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    mossgrove::MossgroveApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    mossgrove::test::AddServerStoreEnvironment();
    return RUN_ALL_TESTS();
}

// mossgrove: the windowed program.

#include "main/frm_start.h"
#include "run/startup.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

using namespace mossgrove;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mossgrove2"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QString folder = QCoreApplication::applicationDirPath();
    TFrm_start splash;
    splash.show();
    splash.repaint();
    SplashStartupView view(splash);
    InstanceLock lock;
    const StartupOutcome outcome = RunStartupChecks(folder, view, lock);
    if (!outcome.ok()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(outcome.detail));
        return 0; // the failure has been shown; the process simply ends
    }
    splash.setPanelText(QStringLiteral("Mossgrove 启动检查通过"));
    std::printf("%s\n", qUtf8Printable(QStringLiteral("状态：启动检查通过（%1）").arg(QDir(folder).absolutePath())));
    return 0;
}

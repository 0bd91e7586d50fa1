// mossgrove: the windowed program.

#include "base/clock.h"
#include "config/coreruleproposer.h"
#include "config/frm_webview.h"
#include "config/loginbrowser.h"
#include "config/useragentprobe.h"
#include "config/webuseragent.h"
#include "config/wizardwebcanvas.h"
#include "main/appicon.h"
#include "main/application.h"
#include "main/frm_start.h"
#include "main/frm_work.h"
#include "main/infotabs.h"
#include "run/programfolder.h"
#include "run/restart.h"
#include "run/session.h"
#include "run/startup.h"
#include "storage/storeaddress.h"

#include <QDir>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace mossgrove;

namespace {

// A picture of the main window for documentation and for checking the layout on a
// machine without a screen: --screenshot FILE [--screenshot-tab N]
// [--screenshot-after SECONDS] grabs the window a moment (3 s) after start, showing
// that information tab, and closes the program.
struct ScreenshotRequest
{
    QString file;
    int tab = -1;
    int seconds = 3;
};

ScreenshotRequest screenshotRequest(const QStringList& arguments)
{
    ScreenshotRequest request;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--screenshot"))
            request.file = arguments.at(i + 1);
        else if (arguments.at(i) == QLatin1String("--screenshot-tab"))
            request.tab = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--screenshot-after"))
            request.seconds = qBound(1, arguments.at(i + 1).toInt(), 600);
    }
    return request;
}

void scheduleScreenshot(TFrm_work& window, const ScreenshotRequest& request)
{
    if (request.tab >= 0)
        window.infoTabs()->setCurrentIndex(request.tab);
    QTimer::singleShot(request.seconds * 1000, &window, [&window, file = request.file] {
        if (!window.grab().save(file))
            std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(file));
        window.close();
    });
}

// --folder DIR, as the console front end takes it (e.g. the demo's); empty without it.
QString folderArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--folder"))
            return arguments.at(i + 1);
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    PinLocalTimeZone();
    // The embedded browser shares OpenGL contexts; it must be said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    MossgroveApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mossgrove2"));
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mossgrove.Mossgrove"));
    // The tray keeps the program alive without a visible window; closing the main
    // window is what ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AppIcon());
    InstallLoginBrowser(&TFrm_webview::Run);
    InstallUserAgentProbe([] { return WebEngineUserAgent(); });
    wizard::InstallWebPageCanvas();
    wizard::InstallCoreRuleProposer();

    const ProgramFolder chosen = ChooseProgramFolder(folderArgument(QCoreApplication::arguments()));
    const QString folder = chosen.path;
    QString firstStart;
    if (chosen.userData) {
        QString error;
        // A failure is reported by the start-up checks that follow (no database).
        if (!PrepareUserDataFolder(folder, ResolveStoreAddress(folder, QCoreApplication::arguments()),
                                   &firstStart, &error))
            std::fprintf(stderr, "%s\n", qUtf8Printable(error));
    }
    auto splash = std::make_unique<TFrm_start>();
    splash->show();
    splash->repaint();
    SplashStartupView view(*splash);
    InstanceLock lock;
    const StartupOutcome outcome =
        RunStartupChecks(folder, view, lock, ResolveStoreAddress(folder, QCoreApplication::arguments()));
    if (!outcome.ok()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(outcome.detail));
        // The failure has been shown; the process simply ends. A file that is no database
        // of this program is refused with an error status, so scripts see it too.
        return outcome.failure == StartupFailure::NotADatabase ? 1 : 0;
    }

    AppSession session(folder, QCoreApplication::arguments());
    if (!firstStart.isEmpty())
        session.addNotice(firstStart);
    QString error;
    if (!session.open(&error)) {
        splash->setPanelText(QStringLiteral("Mossgrove数据库连接错误，启动失败"));
        view.showMessage(QStringLiteral("数据库连接错误，启动失败"));
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 0;
    }

    int result = 0;
    RestartRequest restart;
    {
        splash->hide();
        TFrm_work window(session);
        splash.reset();
        QObject::connect(&window, &TFrm_work::closed, &app, &QCoreApplication::quit);
        window.showAtStart();
        const ScreenshotRequest screenshot = screenshotRequest(QCoreApplication::arguments());
        if (!screenshot.file.isEmpty())
            scheduleScreenshot(window, screenshot);
        result = QApplication::exec();
        restart = window.restartRequest();
    }
    session.close();
    // The restarter waits for this process to end, then starts the program again.
    if (restart.requested)
        LaunchRestarter(0, QCoreApplication::applicationDirPath(), QString::fromLatin1(kRestarterName),
                        QStringLiteral("free"), restart.parameter, RestartCommandLine(), folder);
    return result;
}

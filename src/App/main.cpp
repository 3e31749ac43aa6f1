#include "App/AppDelegate.h"
#include "App/LinuxEnvironment.h"
#include "Base/ProductInfo.h"
#include "App/SingleInstance.h"
#include "App/TerminationSignals.h"
#include "Base/AllocatorSettings.h"
#include "Platform/DisplaySession.h"
#include "Platform/SuperKeyTranslator.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QTimer>

#include <optional>

int main(int argc, char* argv[]) {
    AllocatorSettings::apply();
    // The clipboard, hot-key and paste layers speak X11, so on a Wayland session the windows must
    // too, or the popup is no longer placed at the pointer: all of Quillory runs on XWayland. Only
    // this process: the programs it starts get the session's own platform back.
    DisplaySession session(DisplaySession::isWayland(QProcessEnvironment::systemEnvironment()));
    const std::optional<QByteArray> platform =
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? std::optional(qgetenv("QT_QPA_PLATFORM")) : std::nullopt;
    if (session.isWayland()) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (session.isWayland()) {
        if (platform) qputenv("QT_QPA_PLATFORM", *platform);
        else qunsetenv("QT_QPA_PLATFORM");
    }
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setOrganizationDomain(ProductInfo::kOrganizationDomain);
    QApplication::setDesktopFileName(QString::fromLatin1(ProductInfo::kProgramID));
    SuperKeyTranslator superKeyNames;
    QApplication::installTranslator(&superKeyNames);
    // A tray utility: no main window, and closing a window never ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Links and files the desktop asked us to open (the "quillory" scheme, action files).
    const QList<QUrl> opened = SingleInstance::urlsFromArguments(QApplication::arguments().mid(1));
    SingleInstance instance;
    if (!instance.claimOrHandOff(opened)) return 0;

    LinuxEnvironment machine;
    AppDelegate delegate([&machine, &session] {
        AppCoordinator::Environment env;
        env.displaySession = &session;
        return std::make_unique<AppCoordinator>(machine.fill(std::move(env)));
    });
    QObject::connect(&instance, &SingleInstance::urlsHandedOver,
                     [&delegate](const QList<QUrl>& urls) { delegate.openURLs(urls); });
    delegate.openURLs(opened);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] {
        delegate.applicationWillTerminate();
        TerminationSignals::endWithin(1.0);
    });
    TerminationSignals::quitApplicationOnSignal();
    TerminationSignals::quitOnDisplayLoss(LinuxEnvironment::displayLossWatch(),
                                          [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &app, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}

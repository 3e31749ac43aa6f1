#include "App/AppDelegate.h"
#include "App/LinuxEnvironment.h"
#include "Base/ProductInfo.h"
#include "App/SingleInstance.h"
#include "App/TerminationSignals.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setOrganizationDomain(ProductInfo::kOrganizationDomain);
    QApplication::setDesktopFileName(QString::fromLatin1(ProductInfo::kProgramID));
    // A tray utility: no main window, and closing a window never ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Links and files the desktop asked us to open (the "quillory" scheme, action files).
    const QList<QUrl> opened = SingleInstance::urlsFromArguments(QApplication::arguments().mid(1));
    SingleInstance instance;
    if (!instance.claimOrHandOff(opened)) return 0;

    LinuxEnvironment machine;
    AppDelegate delegate([&machine] { return std::make_unique<AppCoordinator>(machine.fill({})); });
    instance.onOpenURLs = [&delegate](const QList<QUrl>& urls) { delegate.openURLs(urls); };
    delegate.openURLs(opened);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] {
        delegate.applicationWillTerminate();
        TerminationSignals::endWithin(1.0);
    });
    TerminationSignals::quitApplicationOnSignal();
    QTimer::singleShot(0, &app, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}

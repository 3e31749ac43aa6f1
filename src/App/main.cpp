#include "Platform/Logger.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setOrganizationDomain(QStringLiteral("quillory.ai"));
    QApplication::setDesktopFileName(QStringLiteral("ai.quillory.Quillory"));
    QApplication::setQuitOnLastWindowClosed(false);
    Logger(QStringLiteral("app")).info(QStringLiteral("Quillory %1 started").arg(QLatin1String(QUILLORY_VERSION)));
    return app.exec();
}

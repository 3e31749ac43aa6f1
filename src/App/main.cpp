#include "Clipboard/PasteboardWatcher.h"
#include "Platform/Logger.h"
#include "Platform/TextUtil.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setOrganizationDomain(QStringLiteral("quillory.ai"));
    QApplication::setDesktopFileName(QStringLiteral("ai.quillory.Quillory"));
    QApplication::setQuitOnLastWindowClosed(false);
    const Logger log(QStringLiteral("app"));
    log.info(QStringLiteral("Quillory %1 started").arg(QLatin1String(QUILLORY_VERSION)));

    PasteboardWatcher watcher;
    watcher.onCopy = [&log](const CopyEvent& event) {
        log.info(QStringLiteral("Copied %1 characters from %2: %3")
                     .arg(TextUtil::characterCount(event.text))
                     .arg(event.sourceBundleID.value_or(QStringLiteral("an unknown app")))
                     .arg(Logger::privateValue(event.text)));
    };
    watcher.onImageCopy = [&log](const ImageCopyEvent& event) {
        log.info(QStringLiteral("Copied an image of %1 KB from %2")
                     .arg(event.pngData.size() / 1024)
                     .arg(event.sourceBundleID.value_or(QStringLiteral("an unknown app"))));
    };
    watcher.start();
    return app.exec();
}

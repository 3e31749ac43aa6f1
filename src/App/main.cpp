#include "App/TerminationSignals.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Platform/Logger.h"
#include "Platform/TextUtil.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setOrganizationDomain(QStringLiteral("quillory.ai"));
    QApplication::setDesktopFileName(QStringLiteral("ai.quillory.Quillory"));
    QApplication::setQuitOnLastWindowClosed(false);
    const Logger log(QStringLiteral("app"));
    log.info(QStringLiteral("Quillory %1 started").arg(QLatin1String(QUILLORY_VERSION)));

    // The history keeps every copy; its last save runs before the program exits.
    ClipboardHistoryStore& history = ClipboardHistoryStore::shared();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&history] { history.flush(); });
    TerminationSignals::quitApplicationOnSignal();

    PasteboardWatcher watcher;
    watcher.onCopy = [&log, &history](const CopyEvent& event) {
        history.record(event);
        log.info(QStringLiteral("Copied %1 characters from %2: %3")
                     .arg(TextUtil::characterCount(event.text))
                     .arg(event.sourceBundleID.value_or(QStringLiteral("an unknown app")))
                     .arg(Logger::privateValue(event.text)));
    };
    watcher.onImageCopy = [&log, &history](const ImageCopyEvent& event) {
        QBuffer png;
        png.setData(event.pngData);
        const QSize size = QImageReader(&png, "png").size();
        history.recordImage(event.pngData, {double(size.width()), double(size.height())}, event.sourceBundleID,
                            event.timestamp);
        log.info(QStringLiteral("Copied an image of %1 KB from %2")
                     .arg(event.pngData.size() / 1024)
                     .arg(event.sourceBundleID.value_or(QStringLiteral("an unknown app"))));
    };
    watcher.start();
    return app.exec();
}

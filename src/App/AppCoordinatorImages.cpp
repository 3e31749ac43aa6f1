// The image road of the coordinator: text recognition for the history's image clips.
#include "App/AppCoordinator.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Images/TextExtractor.h"
#include "Platform/Logger.h"

namespace {

// A failed recognition counts as no text, so the clip is tried again at the next start; the
// reason goes to the log, where a missing language pack or a broken image shows.
QCoro::Task<std::optional<QString>> recognizeClip(QByteArray png) {
    try {
        auto recognising = TextExtractor::extractText(std::move(png));
        QString text = co_await recognising;
        co_return text;
    } catch (const std::exception& error) {
        static const Logger log(QStringLiteral("images"));
        log.error(QStringLiteral("Text recognition of an image clip failed: %1").arg(QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

}  // namespace

void AppCoordinator::installTextRecognition() { m_historyStore->setImageTextExtractor(recognizeClip); }

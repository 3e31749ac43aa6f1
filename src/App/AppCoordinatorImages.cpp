// The image road of the coordinator: text recognition for the history's image clips.
#include "App/AppCoordinator.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Images/TextExtractor.h"

namespace {

// A failed recognition counts as no text, so the clip is tried again at the next start.
QCoro::Task<std::optional<QString>> recognizeClip(QByteArray png) {
    try {
        auto recognising = TextExtractor::extractText(std::move(png));
        QString text = co_await recognising;
        co_return text;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace

void AppCoordinator::installTextRecognition() { m_historyStore->setImageTextExtractor(recognizeClip); }

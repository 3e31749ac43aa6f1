#include "Dictation/DictationVocabulary.h"

#include "Clipboard/ClipboardHistoryStore.h"

namespace DictationVocabulary {

QStringList historyTexts(const ClipboardHistoryStore& store, const QStringList& excludedBundleIDs) {
    QStringList texts;
    const QList<ClipItem>& items = store.items();
    const qsizetype scanned = std::min<qsizetype>(items.size(), kClipsScanned);
    for (qsizetype i = 0; i < scanned; ++i) {
        const ClipItem& item = items[i];
        const auto* text = item.content.asText();
        if (!text) continue;
        if (item.sourceBundleID && excludedBundleIDs.contains(*item.sourceBundleID)) continue;
        texts.append(text->plain);
    }
    return texts;
}

QList<DictationLexicon::Suggestion> suggestions(const ClipboardHistoryStore& store, const QStringList& excludedBundleIDs,
                                                const QStringList& existingWords,
                                                const QList<DictationLexicon::Rule>& existingRules,
                                                const std::function<bool(const QString&)>& isKnownWord) {
    return DictationLexicon::suggestions(historyTexts(store, excludedBundleIDs), existingWords, existingRules,
                                         kSuggestionLimit, isKnownWord);
}

}  // namespace DictationVocabulary

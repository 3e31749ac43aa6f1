#pragma once

#include "Dictation/DictationLexicon.h"

#include <functional>

class ClipboardHistoryStore;

// Vocabulary suggestions for the dictionary editor, mined from the user's recent copies.
namespace DictationVocabulary {

constexpr int kClipsScanned = 300;
constexpr int kSuggestionLimit = 25;

// The texts of the text clips among the first 300 history clips, in history order, leaving
// out clips copied in the given (excluded) programs.
QStringList historyTexts(const ClipboardHistoryStore& store, const QStringList& excludedBundleIDs);

// Up to 25 suggestions from those texts that the dictionary does not hold yet.
QList<DictationLexicon::Suggestion> suggestions(const ClipboardHistoryStore& store, const QStringList& excludedBundleIDs,
                                                const QStringList& existingWords,
                                                const QList<DictationLexicon::Rule>& existingRules,
                                                const std::function<bool(const QString&)>& isKnownWord);

}  // namespace DictationVocabulary

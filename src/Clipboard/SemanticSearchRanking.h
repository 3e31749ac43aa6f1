#pragma once

#include "Clipboard/ClipItem.h"
#include "Clipboard/ClipVectorMath.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class TextSignatureCache;

// Orders history clips for a search query: keyword hits (the phrase, all its words, or a
// good enough fuzzy match) first, then clips whose sentence vector lies close to the
// query's, each by its own score; clips that are neither drop out. Safe to call from any
// thread.
namespace SemanticSearchRanking {

// One clip's scores.
struct Candidate {
    std::optional<double> keyword;   // absent: no keyword hit
    std::optional<double> semantic;  // absent: no vector to compare
    QDateTime lastCopied;
};

// Content hash -> the clip's vector.
using VectorStore = QHash<QString, ClipVector>;

// The keyword score of a clip searched in its label and text joined by a line feed.
std::optional<double> keywordScore(const QString& query, const std::optional<QString>& text,
                                   const std::optional<QString>& label);
// Candidate indices in result order: keyword hits by score, then meaning hits that pass the
// threshold, by score plus the recency bonus.
std::vector<int> rankedIndices(const std::vector<Candidate>& candidates, const QDateTime& now);
// What a meaning hit copied at `lastCopied` gains: 0.05, halved for every day of age.
double recencyBonus(const QDateTime& lastCopied, const QDateTime& now);
// Per item, whether its text holds the query ignoring case, exactly as the history store's
// search judges it (`HistorySearch::hitsIn` of the same items and query); empty
// when not known, and then the ranking looks for itself.
using TextHits = std::vector<bool>;
// The clips in result order; a blank query gives `items` unchanged. `signatures`: the
// history's kept text signatures, which rule out texts without a scan.
QList<ClipItem> rank(const QList<ClipItem>& items, const QString& query, const std::optional<ClipVector>& queryVector,
                     const VectorStore& vectorsByHash, const QDateTime& now, TextSignatureCache& signatures,
                     const TextHits& textHits = {});

}  // namespace SemanticSearchRanking

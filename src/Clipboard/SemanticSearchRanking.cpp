#include "Clipboard/SemanticSearchRanking.h"

#include "Clipboard/CaselessFinder.h"
#include "Clipboard/FuzzyScore.h"
#include "Platform/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qsizetype kFuzzyHaystackCharacters = 2048;
constexpr double kMeaningFloor = 0.1;
constexpr double kMeaningSpread = 0.15;

const QString& lineFeed() {
    static const QString s(QLatin1Char('\n'));
    return s;
}

// A query prepared once for every clip of a ranking.
class Query {
public:
    explicit Query(const QString& query)
        : m_phrase(query), m_needle(query), m_length(double(TextUtil::characterCount(query))),
          m_spansLines(query.contains(QLatin1Char('\n'))) {
        QString word;
        const std::u32string u = query.toStdU32String();
        for (const char32_t c : u) {
            if (TextUtil::isWhitespaceOrNewline(c)) {
                if (!word.isEmpty()) m_words.emplace_back(word);
                word.clear();
            } else {
                word += QString::fromUcs4(&c, 1);
            }
        }
        if (!word.isEmpty()) m_words.emplace_back(word);
    }

    std::optional<double> score(const std::optional<QString>& text, const std::optional<QString>& label) const {
        if (m_phrase.query().isEmpty()) return std::nullopt;
        const QStringView t = text ? QStringView(*text) : QStringView();
        const QStringView l = label ? QStringView(*label) : QStringView();
        if (t.isEmpty() && l.isEmpty() && !(text && label)) return std::nullopt;
        const auto contains = [&](const CaselessFinder& finder, bool spansLines) {
            if (text && label && spansLines) return finder.isIn(QString(*label + lineFeed() + *text));
            return (label && finder.isIn(l)) || (text && finder.isInKept(*text));
        };

        std::optional<double> keyword;
        if (contains(m_phrase, m_spansLines)) keyword = m_length - 2;
        else if (m_words.size() >= 2 &&
                 std::all_of(m_words.begin(), m_words.end(), [&](const CaselessFinder& w) { return contains(w, false); }))
            keyword = m_length - 3;

        // A fuzzy score below half the query's length counts for nothing; long texts can't reach it.
        std::optional<double> fuzzy;
        const double wanted = 0.5 * m_length;
        if (text && label) {
            if (!FuzzyScore::cannotReach(m_needle, {l, lineFeed(), t}, kFuzzyHaystackCharacters, wanted))
                fuzzy = FuzzyScore::score(m_needle, {l, lineFeed(), t}, kFuzzyHaystackCharacters);
        } else if (!FuzzyScore::cannotReach(m_needle, {label ? l : t}, kFuzzyHaystackCharacters, wanted)) {
            fuzzy = FuzzyScore::score(m_needle, {label ? l : t}, kFuzzyHaystackCharacters);
        }
        if (fuzzy && !(*fuzzy >= wanted)) fuzzy.reset();

        if (keyword && fuzzy) return std::max(*keyword, *fuzzy);
        return keyword ? keyword : fuzzy;
    }

private:
    CaselessFinder m_phrase;
    std::vector<CaselessFinder> m_words;
    FuzzyScore::Needle m_needle;
    double m_length;
    bool m_spansLines;
};

struct Ranked {
    int index;
    double score;
    qint64 date;  // ms since the epoch
};

void sortRanked(std::vector<Ranked>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.date > b.date;
    });
}

}  // namespace

namespace SemanticSearchRanking {

std::optional<double> keywordScore(const QString& query, const std::optional<QString>& text,
                                   const std::optional<QString>& label) {
    return Query(query).score(text, label);
}

double recencyBonus(const QDateTime& lastCopied, const QDateTime& now) {
    const double age = std::max(0.0, double(lastCopied.msecsTo(now)) / 1000.0);
    const double days = age / 3600 / 24;
    return 0.05 * std::exp2(-days);
}

std::vector<int> rankedIndices(const std::vector<Candidate>& candidates, const QDateTime& now) {
    std::vector<Ranked> keyword, meaning;
    for (int i = 0; i < int(candidates.size()); ++i) {
        const Candidate& c = candidates[size_t(i)];
        const qint64 date = c.lastCopied.toMSecsSinceEpoch();
        if (c.keyword) keyword.push_back({i, *c.keyword, date});
        else if (c.semantic) meaning.push_back({i, *c.semantic, date});
    }
    sortRanked(keyword);

    double best = -std::numeric_limits<double>::infinity();
    for (const Ranked& r : meaning)
        if (!std::isnan(r.score)) best = std::max(best, r.score);
    const double threshold = meaning.empty() ? kMeaningFloor : std::max(best - kMeaningSpread, kMeaningFloor);
    std::vector<Ranked> kept;
    for (const Ranked& r : meaning) {
        if (!(r.score >= threshold)) continue;
        kept.push_back({r.index, r.score + recencyBonus(candidates[size_t(r.index)].lastCopied, now), r.date});
    }
    sortRanked(kept);

    std::vector<int> out;
    out.reserve(keyword.size() + kept.size());
    for (const Ranked& r : keyword) out.push_back(r.index);
    for (const Ranked& r : kept) out.push_back(r.index);
    return out;
}

QList<ClipItem> rank(const QList<ClipItem>& items, const QString& query, const std::optional<ClipVector>& queryVector,
                     const VectorStore& vectorsByHash, const QDateTime& now) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(query);
    if (trimmed.isEmpty()) return items;

    QHash<QString, double> meaningByHash;
    if (queryVector) {
        std::vector<const ClipVector*> stored;
        for (const ClipItem& item : items)
            if (const auto it = vectorsByHash.constFind(item.contentHash); it != vectorsByHash.constEnd())
                stored.push_back(&it.value());
        if (const auto mean = ClipVectorMath::meanOf(stored)) {
            const ClipVector q = ClipVectorMath::centered(*queryVector, *mean);
            std::vector<const QString*> hashes;
            std::vector<const ClipVector*> vectors;
            for (const ClipItem& item : items) {
                const auto it = vectorsByHash.constFind(item.contentHash);
                if (it == vectorsByHash.constEnd() || meaningByHash.contains(item.contentHash)) continue;
                meaningByHash.insert(item.contentHash, 0);
                hashes.push_back(&item.contentHash);
                vectors.push_back(&it.value());
            }
            const std::vector<float> scores = ClipVectorMath::centeredDots(q, vectors, *mean);
            for (size_t k = 0; k < hashes.size(); ++k) meaningByHash[*hashes[k]] = double(scores[k]);
        }
    }

    const Query prepared(trimmed);
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(items.size()));
    for (const ClipItem& item : items) {
        std::optional<QString> text;
        if (const auto* t = item.content.asText()) text = t->plain;
        else if (item.ocrText && !item.ocrText->isEmpty()) text = item.ocrText;
        Candidate c;
        c.keyword = prepared.score(text, item.label);
        if (const auto it = meaningByHash.constFind(item.contentHash); it != meaningByHash.constEnd())
            c.semantic = it.value();
        c.lastCopied = item.lastCopied;
        candidates.push_back(std::move(c));
    }

    QList<ClipItem> out;
    for (const int i : rankedIndices(candidates, now)) out.append(items[i]);
    return out;
}

}  // namespace SemanticSearchRanking

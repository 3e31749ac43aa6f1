#include "Clipboard/SemanticSearchRanking.h"

#include "Clipboard/CaselessFinder.h"
#include "Clipboard/FuzzyScore.h"
#include "Base/TextUtil.h"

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
        if (c.keyword) keyword.push_back({i, *c.keyword, c.lastCopied.toMSecsSinceEpoch()});
        else if (c.semantic) meaning.push_back({i, *c.semantic, c.lastCopied.toMSecsSinceEpoch()});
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

    // Each clip's meaning score, in the order of the clips that have a vector (a repeated
    // content hash scores the same again).
    std::vector<const ClipVector*> stored;
    std::vector<float> meaning;
    if (queryVector) {
        stored.reserve(size_t(items.size()));
        for (const ClipItem& item : items) {
            const auto it = vectorsByHash.constFind(item.contentHash);
            stored.push_back(it == vectorsByHash.constEnd() ? nullptr : &it.value());
        }
        std::vector<const ClipVector*> present;
        present.reserve(stored.size());
        for (const ClipVector* v : stored)
            if (v) present.push_back(v);
        if (const auto mean = ClipVectorMath::meanOf(present))
            meaning = ClipVectorMath::centeredDots(ClipVectorMath::centered(*queryVector, *mean), present, *mean);
    }

    const Query prepared(trimmed);
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(items.size()));
    size_t scored = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem& item = items[i];
        std::optional<QString> text;
        if (const auto* t = item.content.asText()) text = t->plain;
        else if (item.ocrText && !item.ocrText->isEmpty()) text = item.ocrText;
        Candidate c;
        c.keyword = prepared.score(text, item.label);
        if (!meaning.empty() && stored[size_t(i)]) c.semantic = double(meaning[scored++]);
        c.lastCopied = item.lastCopied;
        candidates.push_back(std::move(c));
    }

    const std::vector<int> order = rankedIndices(candidates, now);
    QList<ClipItem> out;
    out.reserve(qsizetype(order.size()));
    for (const int i : order) out.append(items[i]);
    return out;
}

}  // namespace SemanticSearchRanking

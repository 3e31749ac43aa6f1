#include "Clipboard/SemanticSearchRanking.h"

#include "Clipboard/CaselessFinder.h"
#include "Clipboard/FuzzyScore.h"
#include "Clipboard/TextSignatureCache.h"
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

    // The keyword score of each clip, given its text (absent: none) and label: the phrase and
    // word tests first over every clip at once, where a text's signature rules out most of them
    // without a scan, then the fuzzy part where it can still count.
    // `textHits`: per text, whether it holds the phrase, when the caller knows it (else empty).
    std::vector<std::optional<double>> scoreEach(const std::vector<const QString*>& texts,
                                                 const std::vector<const QString*>& labels,
                                                 TextSignatureCache& signatures,
                                                 const SemanticSearchRanking::TextHits& textHits = {}) const {
        const size_t n = texts.size();
        std::vector<std::optional<double>> out(n);
        if (m_phrase.query().isEmpty()) return out;
        std::vector<char> scorable(n, 0), phrase(n, 0), words(n, 0);
        {
            const bool known = textHits.size() == n;
            const std::vector<bool> may = known ? std::vector<bool>() : m_phrase.mayBeInEach(texts, signatures);
            for (size_t i = 0; i < n; ++i) {
                scorable[i] = isScorable(texts[i], labels[i]);
                if (!scorable[i]) continue;
                if (!known) phrase[i] = contains(m_phrase, m_spansLines, texts[i], labels[i], may[i]);
                else if (texts[i] && labels[i] && m_spansLines)
                    phrase[i] = contains(m_phrase, true, texts[i], labels[i], true);
                else
                    phrase[i] = (labels[i] && m_phrase.isIn(*labels[i])) || (texts[i] && textHits[i]);
            }
        }
        if (m_words.size() >= 2) {
            // Each word in turn, over the clips that hold every word before it.
            std::vector<size_t> open;
            for (size_t i = 0; i < n; ++i)
                if (scorable[i] && !phrase[i]) open.push_back(i);
            std::vector<const QString*> openTexts;
            for (const CaselessFinder& word : m_words) {
                if (open.empty()) break;
                openTexts.clear();
                for (const size_t i : open) openTexts.push_back(texts[i]);
                const std::vector<bool> may = word.mayBeInEach(openTexts, signatures);
                size_t kept = 0;
                for (size_t k = 0; k < open.size(); ++k)
                    if (contains(word, false, texts[open[k]], labels[open[k]], may[k])) open[kept++] = open[k];
                open.resize(kept);
            }
            for (const size_t i : open) words[i] = 1;
        }
        for (size_t i = 0; i < n; ++i)
            if (scorable[i]) out[i] = combined(texts[i], labels[i], phrase[i], words[i]);
        return out;
    }

    // One text, which nothing keeps: its signature goes with the call.
    std::optional<double> score(const std::optional<QString>& text, const std::optional<QString>& label) const {
        TextSignatureCache signatures;
        return scoreEach({text ? &*text : nullptr}, {label ? &*label : nullptr}, signatures).front();
    }

private:
    static bool isScorable(const QString* text, const QString* label) {
        return (text && label) || (text && !text->isEmpty()) || (label && !label->isEmpty());
    }

    // Whether the finder's text is in the label, line feed and text; `mayInText`: the text's
    // signature leaves it a candidate.
    static bool contains(const CaselessFinder& finder, bool spansLines, const QString* text, const QString* label,
                         bool mayInText) {
        if (text && label && spansLines) return finder.isIn(QString(*label + lineFeed() + *text));
        return (label && finder.isIn(*label)) || (text && mayInText && finder.isIn(*text));
    }

    std::optional<double> combined(const QString* text, const QString* label, bool phraseHit, bool wordHit) const {
        const QStringView t = text ? QStringView(*text) : QStringView();
        const QStringView l = label ? QStringView(*label) : QStringView();
        std::optional<double> keyword;
        if (phraseHit) keyword = m_length - 2;
        else if (wordHit) keyword = m_length - 3;

        // A fuzzy score below half the query's length counts for nothing, and one below the
        // keyword part changes nothing: the text is scored only when its length leaves the score
        // room to pass both, which rules out most texts that hold the phrase.
        std::optional<double> fuzzy;
        const double wanted = 0.5 * m_length;
        const double needed = keyword ? std::max(wanted, *keyword) : wanted;
        const auto fuzzyOf = [&](std::initializer_list<QStringView> pieces) -> std::optional<double> {
            if (FuzzyScore::cannotReach(m_needle, pieces, kFuzzyHaystackCharacters, needed)) return std::nullopt;
            return FuzzyScore::score(m_needle, pieces, kFuzzyHaystackCharacters, needed);
        };
        if (text && label) fuzzy = fuzzyOf({l, lineFeed(), t});
        else fuzzy = fuzzyOf({label ? l : t});
        if (fuzzy && !(*fuzzy >= wanted)) fuzzy.reset();

        if (keyword && fuzzy) return std::max(*keyword, *fuzzy);
        return keyword ? keyword : fuzzy;
    }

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
                     const VectorStore& vectorsByHash, const QDateTime& now, TextSignatureCache& signatures,
                     const TextHits& textHits) {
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
    std::vector<const QString*> texts, labels;
    texts.reserve(size_t(items.size()));
    labels.reserve(size_t(items.size()));
    for (const ClipItem& item : items) {
        texts.push_back(item.searchedText());
        labels.push_back(item.label ? &*item.label : nullptr);
    }
    std::vector<std::optional<double>> keywords = prepared.scoreEach(texts, labels, signatures, textHits);

    std::vector<Candidate> candidates;
    candidates.reserve(size_t(items.size()));
    size_t scored = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem& item = items[i];
        Candidate c;
        c.keyword = keywords[size_t(i)];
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

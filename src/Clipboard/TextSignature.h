#pragma once

#include <QStringView>
#include <QtGlobal>

#include <memory>
#include <vector>

// A compact summary of a text's runs of four case-folded units (Bloom bits), so that a search
// can rule out, without scanning, texts that cannot contain its query ignoring case. Runs of
// four tell a word from the letters of another far better than three, in long texts above all.
// It errs only one way: a text that contains the query always passes, since units are folded
// exactly as the case-insensitive comparison folds them (every surrogate, and U+FFFD which a
// lone one may be read as, count as one and the same unit).
class TextSignature {
public:
    static constexpr qsizetype kRun = 4;

    // A query prepared for `mayContain`: the hashes of its distinct runs; none for a query
    // shorter than a run, which every signature then lets through.
    using Query = std::vector<quint64>;
    static Query queryOf(QStringView query);

    TextSignature() = default;  // knows nothing: may contain any query
    static TextSignature of(QStringView text);

    bool mayContain(const Query& query) const {
        if (!m_words) return true;
        const quint64* words = m_words.get();
        for (const quint64 h : query)
            if (!((words[(h >> 6) & m_wordMask] >> (h & 63)) & 1)) return false;
        return true;
    }
    // Asks the memory for the bits `mayContain` reads first.
    void prefetch(const Query& query) const {
        if (m_words && !query.empty()) __builtin_prefetch(m_words.get() + ((query.front() >> 6) & m_wordMask));
    }
    bool isEmpty() const { return !m_words; }
    qint64 bytes() const { return m_words ? qint64(m_wordMask + 1) * qint64(sizeof(quint64)) : 0; }

private:
    std::unique_ptr<quint64[]> m_words;
    quint64 m_wordMask = 0;  // word count - 1 (a power of two)
};

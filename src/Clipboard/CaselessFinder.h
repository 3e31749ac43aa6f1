#pragma once

#include <QString>
#include <QStringView>

#include "Clipboard/TextSignature.h"

#include <vector>

class TextSignatureCache;

// The history's one "contains, ignoring letter case" test: the store's search and the
// ranking's phrase and word tests call it, so a phrase hit is exactly a clip the store's
// search finds. Letter case is compared by Unicode simple case folding (as QString::contains).
// Prepared once per query; `isIn` is const and safe to call from several threads.
class CaselessFinder {
public:
    static constexpr int kMaxPartners = 4;

    explicit CaselessFinder(const QString& query);

    bool isIn(QStringView text) const;
    // The same answer for a text that lives on (a clip's): a signature of it, built
    // once and kept in `signatures`, first rules out a text that cannot hold the query.
    bool isInKept(const QString& text, TextSignatureCache& signatures) const;
    // For each of many such texts (null ones included), whether its signature leaves it a
    // candidate, which `isIn` then decides: a search over a whole history.
    std::vector<bool> mayBeInEach(const std::vector<const QString*>& texts, TextSignatureCache& signatures) const;
    const QString& query() const { return m_query; }

private:
    QString m_query;
    TextSignature::Query m_runs;
    // When the query starts with an ASCII character, candidates come from a scan for the
    // units that fold to it (and, when the second is ASCII too, to the second), and only
    // they are compared in full.
    struct Partners {
        char16_t units[kMaxPartners] = {};
        int count = 0;
    };
    bool m_fast = false;
    bool m_hasSecond = false;
    Partners m_first, m_second;
    // For a query of ASCII characters only, every position's partners: a candidate is then
    // compared unit by unit against them.
    std::vector<Partners> m_all;
};

#pragma once

#include <memory>

namespace ClipTokens {
struct ClipTokenCache;
}
class QMutex;

// The caches the history's search keeps of its texts, one object that the warm-up fills ahead
// on a worker thread while the picker reads it on its own: today the grouping's per-clip words.
// Built once by the composition root and outliving everything handed it; each cache has its
// own lock, which every use holds.
class HistorySearchCaches {
public:
    HistorySearchCaches();
    ~HistorySearchCaches();
    HistorySearchCaches(const HistorySearchCaches&) = delete;
    HistorySearchCaches& operator=(const HistorySearchCaches&) = delete;

    // The grouping's words (see `ClipGrouping::organize`), only while `wordsLock` is held.
    QMutex& wordsLock();
    ClipTokens::ClipTokenCache& words();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

#pragma once

#include <memory>

namespace ClipTokens {
struct ClipTokenCache;
}
class QMutex;
class TextSignatureCache;

// The caches the history's search keeps of its texts, one object that the warm-up fills ahead
// on a worker thread while the store's search, the picker and the meaning search read it on
// theirs: the texts' signatures and the grouping's per-clip words. Built once, before the
// store, and outliving everything handed it; each cache has its own lock, which every use holds.
class HistorySearchCaches {
public:
    HistorySearchCaches();
    ~HistorySearchCaches();
    HistorySearchCaches(const HistorySearchCaches&) = delete;
    HistorySearchCaches& operator=(const HistorySearchCaches&) = delete;

    // The signatures the search rules texts out by (its lock is its own).
    TextSignatureCache& signatures();
    // The grouping's words (see `ClipGrouping::organize`), only while `wordsLock` is held.
    QMutex& wordsLock();
    ClipTokens::ClipTokenCache& words();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

#include "Clipboard/HistorySearchCaches.h"

#include "Clipboard/ClipTokenCache.h"

#include <QMutex>

struct HistorySearchCaches::State {
    QMutex wordsLock;
    ClipTokens::ClipTokenCache words;
};

HistorySearchCaches::HistorySearchCaches() : m_state(std::make_unique<State>()) {}

HistorySearchCaches::~HistorySearchCaches() = default;

QMutex& HistorySearchCaches::wordsLock() { return m_state->wordsLock; }

ClipTokens::ClipTokenCache& HistorySearchCaches::words() { return m_state->words; }

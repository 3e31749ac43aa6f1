#include "Clipboard/HistorySearchCaches.h"

#include "Clipboard/ClipTokenCache.h"
#include "Clipboard/TextSignatureCache.h"

#include <QMutex>

struct HistorySearchCaches::State {
    TextSignatureCache signatures;
    QMutex wordsLock;
    ClipTokens::ClipTokenCache words;
};

HistorySearchCaches::HistorySearchCaches() : m_state(std::make_unique<State>()) {}

HistorySearchCaches::~HistorySearchCaches() = default;

TextSignatureCache& HistorySearchCaches::signatures() { return m_state->signatures; }

QMutex& HistorySearchCaches::wordsLock() { return m_state->wordsLock; }

ClipTokens::ClipTokenCache& HistorySearchCaches::words() { return m_state->words; }

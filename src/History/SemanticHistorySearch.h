#pragma once

class ClipboardHistoryStore;

// The owner of meaning-based history search. No sentence embedder is built in yet: start()
// only remembers the store, and the picker ranks by keywords alone.
class SemanticHistorySearch {
public:
    static SemanticHistorySearch& shared();
    void start(ClipboardHistoryStore& store) { m_store = &store; }
    bool isStarted() const { return m_store != nullptr; }

private:
    ClipboardHistoryStore* m_store = nullptr;
};

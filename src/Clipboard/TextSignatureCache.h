#pragma once

#include "Clipboard/TextSignature.h"

#include <QString>

#include <memory>
#include <vector>

// The signatures of the history's texts, built once per text and kept while the text lives:
// an entry shares its text's buffer, so the same buffer means the same text, and an entry
// whose text nobody else holds any more (the clip is gone) is dropped at the next sweep.
// Safe to call from several threads: one lock guards the table. Built once, with the other
// search caches (`HistorySearchCaches`), and handed to whatever searches the history.
class TextSignatureCache {
public:
    TextSignatureCache();
    ~TextSignatureCache();
    TextSignatureCache(const TextSignatureCache&) = delete;
    TextSignatureCache& operator=(const TextSignatureCache&) = delete;

    // Shorter texts are scanned as they are: looking them up would cost more.
    static constexpr qsizetype kMinLength = 128;

    // False only when the text cannot contain the query; a short text, or one whose buffer is
    // not Qt's own (raw data can change under it), is never ruled out.
    bool mayContain(const QString& text, const TextSignature::Query& query);
    // The same for each of many texts (null ones included, as true), with one lock and each
    // text's entry fetched from memory a few texts ahead: a search over a whole history.
    std::vector<bool> mayContainEach(const std::vector<const QString*>& texts, const TextSignature::Query& query);
    // Builds the signature of each text (null ones skipped) that needs one and has none, a few
    // texts per hold of the lock so that a search meanwhile hardly waits, then drops the entries
    // of texts nobody else holds (clips gone). Gives how many it built.
    qsizetype warm(const std::vector<const QString*>& texts);
    // Memory the cache takes: the signatures and the table that holds them.
    qint64 bytes();
    qsizetype size();

    struct State;  // the table and its lock

private:
    std::unique_ptr<State> m_state;
};

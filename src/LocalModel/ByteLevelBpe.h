#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The byte-level BPE model of a tokenizer: a vocabulary whose tokens stand for byte strings
// (written in the byte-to-character alphabet of byte-level tokenizers) and the ranked merges.
// Encoding works on raw UTF-8 bytes of one pre-token: each byte starts as its own symbol and
// the adjacent pair of lowest rank is merged until no ranked pair is left. Recent pre-tokens
// are cached. Safe to use from several threads at once.
class ByteLevelBpe {
public:
    struct Options {
        std::optional<int> unknownId;  // stands for a byte that has no token of its own
        bool ignoreMerges = false;     // a pre-token that is itself in the vocabulary is taken whole
    };

    // `vocabulary`: token text (byte-level alphabet) to id. `merges`: pairs of token texts,
    // best first. Throws std::invalid_argument naming the first merge whose parts or result
    // are not in the vocabulary.
    ByteLevelBpe(const std::vector<std::pair<std::string, int>>& vocabulary,
                 const std::vector<std::pair<std::string, std::string>>& merges, Options options);

    // Appends the ids of one pre-token's bytes.
    void encode(std::string_view bytes, std::vector<int>& out) const;

    // The raw bytes a token stands for (empty for an unknown id).
    const std::string& bytesOf(int id) const;
    // The token's text in the byte-level alphabet, as the vocabulary writes it.
    std::optional<std::string> tokenText(int id) const;
    std::optional<int> idOf(const std::string& tokenText) const;
    int size() const { return int(m_vocabulary.size()); }
    int mergeCount() const { return m_mergeCount; }

    // How often encode() looked a pre-token up in its cache, and found it there.
    struct CacheCounts {
        std::uint64_t lookups = 0;
        std::uint64_t hits = 0;
    };
    CacheCounts cacheCounts() const;

    // The byte-level alphabet: the character that stands for a byte, and back (-1: none).
    static char32_t charForByte(std::uint8_t byte);
    static int byteForChar(char32_t c);
    // A token text in the byte-level alphabet as raw bytes; nullopt when it holds other characters.
    static std::optional<std::string> rawBytes(std::string_view tokenText);
    // Raw bytes written in the byte-level alphabet (UTF-8).
    static std::string alphabetText(std::string_view bytes);
    // Appends a code point's UTF-8 form.
    static void appendUtf8(std::string& out, char32_t c);

private:
    struct Merge {
        std::uint64_t key = 0;  // left id << 32 | right id; 0 marks an empty slot (ids start at 0, so key+1 is stored)
        int rank = 0;
        int result = 0;
    };
    const Merge* findMerge(int left, int right) const;
    void insertMerge(int left, int right, int rank, int result);
    void merge(std::string_view bytes, std::vector<int>& out) const;

    std::unordered_map<std::string, int> m_vocabulary;
    std::vector<std::string> m_bytesById;
    std::vector<const std::string*> m_textById;
    int m_byteIds[256];
    std::vector<Merge> m_merges;  // open addressing, a power of two in size
    std::uint64_t m_mergeMask = 0;
    int m_mergeCount = 0;
    Options m_options;

    // Recent pre-tokens and their ids; emptied when it grows past its cap.
    mutable std::mutex m_cacheLock;
    mutable std::unordered_map<std::string, std::vector<int>> m_cache;
    mutable CacheCounts m_cacheCounts;  // under m_cacheLock
};

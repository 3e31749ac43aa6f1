#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// Distinct short texts kept once each, as UTF-8 in one arena, under dense ids from 0 in the
// order they were first seen. Compact: the text's own bytes plus 4 a text, and 5 to 11 more
// while the lookup table is held.
// Not thread-safe; the owner locks.
class WordInterner {
public:
    // The id of the text, adding it when it is new.
    quint32 intern(QStringView text);
    quint32 size() const { return quint32(m_offsets.size() - 1); }
    // The text's UTF-8 bytes; valid until the next intern.
    std::string_view utf8(quint32 id) const {
        return {m_arena.data() + m_offsets[id], size_t(m_offsets[id + 1] - m_offsets[id])};
    }
    QString text(quint32 id) const;
    // Drops the lookup table, which the next intern builds again: for when no new text comes.
    void releaseIndex() { std::vector<quint32>().swap(m_slots); }
    // The memory it holds, in bytes.
    qint64 bytes() const;

private:
    void rehash(size_t slotCount);

    std::vector<char> m_arena;
    std::vector<quint32> m_offsets{0};
    std::vector<quint32> m_slots;  // id + 1, 0 for an empty slot; a power of two long
    std::string m_scratch;
};

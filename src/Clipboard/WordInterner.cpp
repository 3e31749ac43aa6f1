#include "Clipboard/WordInterner.h"

#include "Base/CompactGrowth.h"

#include <QByteArrayView>
#include <QHash>

#include <algorithm>

namespace {

size_t hashOf(std::string_view bytes) { return qHash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), 0); }

void toUtf8(QStringView text, std::string& out) {
    out.clear();
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        out.resize(size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) out[size_t(i)] = char(text[i].unicode());
        return;
    }
    const QByteArray bytes = text.toUtf8();
    out.assign(bytes.constData(), size_t(bytes.size()));
}

}  // namespace

quint32 WordInterner::intern(QStringView text) {
    toUtf8(text, m_scratch);
    if ((size_t(size()) + 1) * 4 > m_slots.size() * 3) {
        size_t slotCount = std::max<size_t>(64, m_slots.size());
        while ((size_t(size()) + 1) * 4 > slotCount * 3) slotCount *= 2;
        rehash(slotCount);
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hashOf(m_scratch) & mask;; at = (at + 1) & mask) {
        const quint32 slot = m_slots[at];
        if (slot == 0) {
            const quint32 id = size();
            reserveFor(m_arena, m_arena.size() + m_scratch.size());
            m_arena.insert(m_arena.end(), m_scratch.begin(), m_scratch.end());
            reserveFor(m_offsets, m_offsets.size() + 1);
            m_offsets.push_back(quint32(m_arena.size()));
            m_slots[at] = id + 1;
            return id;
        }
        if (utf8(slot - 1) == std::string_view(m_scratch)) return slot - 1;
    }
}

void WordInterner::rehash(size_t slotCount) {
    m_slots.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (quint32 id = 0; id < size(); ++id) {
        size_t at = hashOf(utf8(id)) & mask;
        while (m_slots[at] != 0) at = (at + 1) & mask;
        m_slots[at] = id + 1;
    }
}

QString WordInterner::text(quint32 id) const {
    const std::string_view bytes = utf8(id);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

qint64 WordInterner::bytes() const {
    return qint64(m_arena.capacity() + m_offsets.capacity() * sizeof(quint32) + m_slots.capacity() * sizeof(quint32) +
                  m_scratch.capacity());
}

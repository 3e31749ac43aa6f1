#include "Clipboard/WordInterner.h"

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

// Grows by a quarter instead of doubling: the arrays are the bulk of the memory.
template <typename Vector>
void reserveFor(Vector& v, size_t needed) {
    if (needed <= v.capacity()) return;
    v.reserve(std::max(needed, v.capacity() + v.capacity() / 4 + 64));
}

}  // namespace

quint32 WordInterner::intern(QStringView text) {
    toUtf8(text, scratch_);
    if ((size_t(size()) + 1) * 4 > slots_.size() * 3) {
        size_t slotCount = std::max<size_t>(64, slots_.size());
        while ((size_t(size()) + 1) * 4 > slotCount * 3) slotCount *= 2;
        rehash(slotCount);
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = hashOf(scratch_) & mask;; at = (at + 1) & mask) {
        const quint32 slot = slots_[at];
        if (slot == 0) {
            const quint32 id = size();
            reserveFor(arena_, arena_.size() + scratch_.size());
            arena_.insert(arena_.end(), scratch_.begin(), scratch_.end());
            reserveFor(offsets_, offsets_.size() + 1);
            offsets_.push_back(quint32(arena_.size()));
            slots_[at] = id + 1;
            return id;
        }
        if (utf8(slot - 1) == std::string_view(scratch_)) return slot - 1;
    }
}

void WordInterner::rehash(size_t slotCount) {
    slots_.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (quint32 id = 0; id < size(); ++id) {
        size_t at = hashOf(utf8(id)) & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = id + 1;
    }
}

QString WordInterner::text(quint32 id) const {
    const std::string_view bytes = utf8(id);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

qint64 WordInterner::bytes() const {
    return qint64(arena_.capacity() + offsets_.capacity() * sizeof(quint32) + slots_.capacity() * sizeof(quint32) +
                  scratch_.capacity());
}

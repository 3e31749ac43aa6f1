#include "Clipboard/ClipGroupingScratch.h"

namespace {

template <typename T>
qint64 capacityBytes(const std::vector<T>& v) {
    return qint64(v.capacity() * sizeof(T));
}

}  // namespace

qint64 ClipGroupingScratch::Arrays::bytes() const {
    return capacityBytes(sources) + capacityBytes(own) + capacityBytes(encoded) + capacityBytes(freeCount) +
           capacityBytes(seen) + capacityBytes(wordStart) + capacityBytes(formStart) + capacityBytes(clipWords) +
           capacityBytes(clipForms) + capacityBytes(wordFirst) + capacityBytes(wordCount) + capacityBytes(wordClips) +
           capacityBytes(assigned);
}

std::unique_ptr<ClipGroupingScratch::Arrays> ClipGroupingScratch::take() {
    QMutexLocker lock(&m_lock);
    if (m_kept) return std::move(m_kept);
    return std::make_unique<Arrays>();
}

void ClipGroupingScratch::give(std::unique_ptr<Arrays> arrays) {
    if (!arrays) return;
    QMutexLocker lock(&m_lock);
    if (!m_kept || m_kept->bytes() < arrays->bytes()) m_kept = std::move(arrays);
}

qint64 ClipGroupingScratch::bytes() const {
    QMutexLocker lock(&m_lock);
    return m_kept ? m_kept->bytes() : 0;
}

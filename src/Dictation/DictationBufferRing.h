#pragma once

#include <QtGlobal>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

// Holds buffers up to a number of audio frames, dropping the oldest. The newest buffer is always
// kept, even when it alone exceeds the capacity.
template <typename Element>
class DictationBufferRing {
public:
    explicit DictationBufferRing(qint64 capacityFrames) : m_capacity(capacityFrames) {}

    void append(Element element, qint64 frames) {
        frames = std::max<qint64>(frames, 0);
        m_items.emplace_back(std::move(element), frames);
        qint64 total = m_frameCount + frames;
        while (total > m_capacity && m_items.size() >= 2) {
            total -= m_items.front().second;
            m_droppedFrames += m_items.front().second;
            m_items.pop_front();
        }
        m_frameCount = total;
    }

    // Every buffered element, oldest first; the ring is empty afterwards. Dropped frames stay counted.
    std::vector<Element> drain() {
        std::vector<Element> out;
        out.reserve(m_items.size());
        for (auto& item : m_items) out.push_back(std::move(item.first));
        m_items.clear();
        m_frameCount = 0;
        return out;
    }

    qint64 capacityFrames() const { return m_capacity; }
    qint64 frameCount() const { return m_frameCount; }
    qint64 droppedFrames() const { return m_droppedFrames; }

private:
    qint64 m_capacity;
    std::deque<std::pair<Element, qint64>> m_items;
    qint64 m_frameCount = 0;
    qint64 m_droppedFrames = 0;
};

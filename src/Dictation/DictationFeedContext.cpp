#include "Dictation/DictationFeedContext.h"

#include "Dictation/DictationAudioPipeline.h"

#include <cmath>

qint64 DictationFeedContext::ringCapacityFrames() {
    return std::max<qint64>(0, qint64(std::llround(DictationAudioPipeline::canonicalFormat().sampleRate * 5)));
}

DictationFeedContext::DictationFeedContext() : m_ring(ringCapacityFrames()) {}

void DictationFeedContext::pass(const PcmBuffer& buffer) {
    if (!m_converter) {
        m_input(buffer);
        return;
    }
    if (const std::optional<PcmBuffer> converted = DictationAudioPipeline::convert(buffer, *m_converter))
        m_input(*converted);
}

bool DictationFeedContext::hasAudio() {
    std::lock_guard lock(m_lock);
    return m_heard;
}

void DictationFeedContext::feed(const PcmBuffer& buffer) {
    std::lock_guard lock(m_lock);
    if (buffer.frameLength() > 0) m_heard = true;
    if (!m_input) {
        m_ring.append(buffer, buffer.frameLength());
        return;
    }
    pass(buffer);
}

std::pair<qint64, qint64> DictationFeedContext::open(Input input, const PcmFormat& analyzerFormat) {
    const PcmFormat canonical = DictationAudioPipeline::canonicalFormat();
    std::unique_ptr<PcmConverter> converter =
        analyzerFormat == canonical ? nullptr : PcmConverter::make(canonical, analyzerFormat);
    std::lock_guard lock(m_lock);
    if (m_input || !input) return {0, 0};
    m_converter = std::move(converter);
    m_input = std::move(input);
    const qint64 frames = m_ring.frameCount();
    for (const PcmBuffer& buffer : m_ring.drain()) pass(buffer);
    return {frames, m_ring.droppedFrames()};
}

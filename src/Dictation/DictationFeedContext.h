#pragma once

#include "Dictation/DictationBufferRing.h"
#include "Platform/PcmAudio.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// Stands between the microphone and the speech analyzer of one session: until the analyzer's
// input opens, captured audio waits in a 5-second ring; from then on every buffer is converted
// to the analyzer's format and passed on. feed() runs on the capture thread, open() on the main
// thread; one lock keeps live buffers from overtaking the buffered ones.
class DictationFeedContext {
public:
    using Input = std::function<void(const PcmBuffer&)>;

    DictationFeedContext();

    void feed(const PcmBuffer& buffer);
    // Opens once: the buffered frames are passed on and (frames carried, frames dropped) is the
    // answer; a second open answers (0, 0) and changes nothing.
    std::pair<qint64, qint64> open(Input input, const PcmFormat& analyzerFormat);

    static qint64 ringCapacityFrames();
    // Whether any audio arrived (buffered or passed on).
    bool hasAudio();

private:
    void pass(const PcmBuffer& buffer);

    std::mutex m_lock;
    DictationBufferRing<PcmBuffer> m_ring;
    Input m_input;
    std::unique_ptr<PcmConverter> m_converter;
    bool m_heard = false;
};

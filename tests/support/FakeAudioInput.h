#pragma once

#include "Platform/AudioInput.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// A scripted sound input. Its state is shared, so the test keeps a handle while the pipeline
// owns the input; `tap` lets the test play buffers as the capture thread would.
struct FakeAudioInputState {
    PcmFormat format{48000, 2, PcmFormat::Sample::float32};
    QString startError;
    std::atomic<int> made{0}, starts{0}, stops{0}, destroyed{0};
    // Run once inside the next stop, as Qt's sound-server source dispatches posted events there.
    std::function<void()> duringStop;
    std::atomic<int> touchedAfterDelete{0};  // a stop that went on after its input was deleted
    std::mutex lock;
    std::function<void(const PcmBuffer&)> tap;
    QString startThread;  // the name of the thread that started the input

    void play(const PcmBuffer& buffer) {
        std::function<void(const PcmBuffer&)> t;
        {
            std::lock_guard l(lock);
            t = tap;
        }
        if (t) t(buffer);
    }
    bool running() {
        std::lock_guard l(lock);
        return bool(tap);
    }
};

class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(std::shared_ptr<FakeAudioInputState> s) : m_s(std::move(s)) { ++m_s->made; }
    ~FakeAudioInput() override {
        *m_alive = false;
        ++m_s->destroyed;
    }
    PcmFormat inputFormat() override { return m_s->format; }
    QString start(std::function<void(const PcmBuffer&)> tap) override {
        ++m_s->starts;
        {
            std::lock_guard l(m_s->lock);
            m_s->startThread = QThread::currentThread()->objectName();
        }
        if (!m_s->startError.isEmpty()) return m_s->startError;
        std::lock_guard l(m_s->lock);
        m_s->tap = std::move(tap);
        return {};
    }
    void stop() override {
        if (auto hook = std::exchange(m_s->duringStop, nullptr)) {
            const std::shared_ptr<bool> alive = m_alive;
            const std::shared_ptr<FakeAudioInputState> state = m_s;
            hook();
            if (!*alive) {
                ++state->touchedAfterDelete;
                return;
            }
        }
        // Counted once it has stopped: a test that waits for the count then sees it stopped.
        {
            std::lock_guard l(m_s->lock);
            m_s->tap = nullptr;
        }
        ++m_s->stops;
    }
    static AudioInputFactory factory(std::shared_ptr<FakeAudioInputState> s) {
        return [s] { return std::make_unique<FakeAudioInput>(s); };
    }

private:
    std::shared_ptr<FakeAudioInputState> m_s;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

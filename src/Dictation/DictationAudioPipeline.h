#pragma once

#include "Platform/AudioInput.h"

#include <QString>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PcmConverter;

// Sound from the default input, converted to the canonical format (16 kHz mono float) buffer by
// buffer. One pipeline per dictation session; the input is made, started and stopped on the
// pipeline's own thread "ai.quillory.dictation-audio", and consumers are called there too.
class DictationAudioPipeline {
public:
    using Consumer = std::function<void(const PcmBuffer&)>;

    static inline const QString kNoInputDevice = QStringLiteral("No microphone is available");
    // The whole sentence the user sees when no input could be made at all.
    static inline const QString kNoSoundModule = QStringLiteral("Dictation's sound module could not be loaded: reinstall Quillory");

    explicit DictationAudioPipeline(AudioInputFactory makeInput);
    ~DictationAudioPipeline();

    static PcmFormat canonicalFormat() { return PcmFormat::canonical(); }

    // An empty string once the input runs (or when the pipeline was stopped before it started),
    // else the reason ("No microphone is available" when there is no usable input,
    // kNoSoundModule when the factory could make none).
    QCoro::Task<QString> start(std::vector<Consumer> consumers);
    // Returns at once; the input is torn down on the pipeline's thread. A stopped pipeline never starts.
    void stop();

    // One buffer converted; nullopt when the conversion gives nothing.
    static std::optional<PcmBuffer> convert(const PcmBuffer& buffer, PcmConverter& converter);

private:
    QString startOnQueue(std::vector<Consumer> consumers);
    void stopOnQueue();

    AudioInputFactory m_makeInput;
    QThread m_thread;
    std::unique_ptr<QObject> m_queue;  // lives on m_thread
    std::mutex m_lock;
    bool m_stopRequested = false;
    // m_thread only:
    bool m_running = false;
    std::unique_ptr<AudioInput> m_input;
    std::shared_ptr<PcmConverter> m_converter;
};

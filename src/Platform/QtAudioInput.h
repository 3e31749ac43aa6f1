#pragma once

#include "Platform/AudioInput.h"

#include <QAudioDevice>

class QAudioSource;
class QIODevice;

// The default input of the sound server (PulseAudio or PipeWire) through Qt Multimedia.
// Lives on the thread that made it, which must run an event loop: captured data arrives there.
// Built into the sound input module, not the program: made through AudioInputModule.
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    PcmFormat inputFormat() override;
    QString start(std::function<void(const PcmBuffer&)> tap) override;
    void stop() override;

private:
    void readAvailable();

    QAudioDevice m_device;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
    PcmFormat m_format;
    std::function<void(const PcmBuffer&)> m_tap;
    QByteArray m_pending;  // a partial frame left from the last read
};

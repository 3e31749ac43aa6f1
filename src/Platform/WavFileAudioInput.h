#pragma once

#include "Platform/AudioInput.h"

#include <QObject>

// A recording played as if it were the microphone: the file's samples reach the tap in buffers
// of 4096 frames, one buffer per turn of the thread's event loop, as fast as it turns.
class WavFileAudioInput final : public AudioInput {
public:
    explicit WavFileAudioInput(QString path);
    ~WavFileAudioInput() override;

    PcmFormat inputFormat() override;
    QString start(std::function<void(const PcmBuffer&)> tap) override;
    void stop() override;

    static AudioInputFactory factory(const QString& path);

    // 16-bit or 32-bit float PCM WAV; an empty string on success, else the reason.
    static QString read(const QString& path, PcmBuffer& out);

private:
    void deliverNext();

    QString m_path;
    bool m_loaded = false;
    QString m_error;
    PcmBuffer m_samples;
    qint64 m_position = 0;
    std::function<void(const PcmBuffer&)> m_tap;
    std::unique_ptr<QObject> m_context;
};

#include "Platform/QtAudioInput.h"

#include "Platform/AudioInputModule.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>
#include <utility>

namespace {
constexpr int kTapFrames = 4096;

QAudioFormat captureFormat(const QAudioDevice& device) {
    QAudioFormat f = device.preferredFormat();
    // Float and 16-bit samples are what the pipeline reads; anything else is asked as 16-bit.
    if (f.sampleFormat() != QAudioFormat::Float && f.sampleFormat() != QAudioFormat::Int16) {
        f.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(f)) f.setSampleFormat(QAudioFormat::Float);
    }
    return f;
}
}  // namespace

QtAudioInput::QtAudioInput() : m_device(QMediaDevices::defaultAudioInput()) {}

QtAudioInput::~QtAudioInput() { stop(); }

extern "C" __attribute__((visibility("default"))) AudioInput* quillory_make_audio_input() { return new QtAudioInput(); }

PcmFormat QtAudioInput::inputFormat() {
    // Without a sound server Qt still names a default device, but lists no inputs.
    if (m_device.isNull() || QMediaDevices::audioInputs().isEmpty()) return {};
    const QAudioFormat f = captureFormat(m_device);
    if (!f.isValid()) return {};
    m_format = {double(f.sampleRate()), f.channelCount(),
                f.sampleFormat() == QAudioFormat::Float ? PcmFormat::Sample::float32 : PcmFormat::Sample::int16};
    return m_format;
}

QString QtAudioInput::start(std::function<void(const PcmBuffer&)> tap) {
    if (m_source) return {};
    if (m_device.isNull()) return QStringLiteral("No microphone is available");
    if (!m_format.isUsable()) inputFormat();
    const QAudioFormat f = captureFormat(m_device);
    m_tap = std::move(tap);
    m_source = std::make_unique<QAudioSource>(m_device, f);
    m_source->setBufferSize(kTapFrames * f.bytesPerFrame());
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        m_source.reset();
        m_io = nullptr;
        return QStringLiteral("The microphone could not be opened");
    }
    QObject::connect(m_io, &QIODevice::readyRead, m_io, [this] { readAvailable(); });
    return {};
}

void QtAudioInput::readAvailable() {
    if (!m_io) return;
    m_pending += m_io->readAll();
    const int bytesPerSample = m_format.sample == PcmFormat::Sample::float32 ? 4 : 2;
    const int frameBytes = bytesPerSample * m_format.channels;
    if (frameBytes <= 0) return;
    const qsizetype whole = m_pending.size() / frameBytes * frameBytes;
    if (whole == 0) return;
    PcmBuffer buffer;
    buffer.format = m_format;
    const size_t samples = size_t(whole / bytesPerSample);
    if (m_format.sample == PcmFormat::Sample::float32) {
        buffer.floats.resize(samples);
        std::memcpy(buffer.floats.data(), m_pending.constData(), size_t(whole));
    } else {
        buffer.ints.resize(samples);
        std::memcpy(buffer.ints.data(), m_pending.constData(), size_t(whole));
    }
    m_pending.remove(0, whole);
    if (m_tap) m_tap(buffer);
}

void QtAudioInput::stop() {
    if (!m_source) return;
    // Everything is moved out before the source stops: Qt's stop can dispatch this thread's
    // posted events, which may stop or even delete this input, so nothing of it is touched after.
    std::unique_ptr<QAudioSource> source = std::move(m_source);
    if (QIODevice* io = std::exchange(m_io, nullptr)) QObject::disconnect(io, nullptr, nullptr, nullptr);
    m_tap = nullptr;
    m_pending.clear();
    source->stop();
}

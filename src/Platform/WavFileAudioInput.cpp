#include "Platform/WavFileAudioInput.h"

#include <QFile>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace {
constexpr qint64 kChunkFrames = 4096;
}

WavFileAudioInput::WavFileAudioInput(QString path) : m_path(std::move(path)) {}

WavFileAudioInput::~WavFileAudioInput() { stop(); }

AudioInputFactory WavFileAudioInput::factory(const QString& path) {
    return [path] { return std::make_unique<WavFileAudioInput>(path); };
}

QString WavFileAudioInput::read(const QString& path, PcmBuffer& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("Couldn't open the recording ") + path;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return QStringLiteral("Not a WAV recording: ") + path;
    int format = 0, channels = 0, bits = 0;
    quint32 rate = 0;
    qsizetype pos = 12;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        const qsizetype available = std::min<qsizetype>(qsizetype(size), bytes.size() - body);
        if (id == "fmt " && available >= 16) {
            format = qFromLittleEndian<quint16>(bytes.constData() + body);
            channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            rate = qFromLittleEndian<quint32>(bytes.constData() + body + 4);
            bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
            if (format == 0xFFFE && available >= 26) format = qFromLittleEndian<quint16>(bytes.constData() + body + 24);
        } else if (id == "data") {
            if (channels <= 0 || rate == 0) return QStringLiteral("The recording has no usable format: ") + path;
            const PcmFormat f{double(rate), channels,
                              format == 3 ? PcmFormat::Sample::float32 : PcmFormat::Sample::int16};
            if (format == 1 && bits == 16) {
                std::vector<int16_t> s(size_t(available / 2));
                for (size_t i = 0; i < s.size(); ++i) s[i] = qFromLittleEndian<qint16>(bytes.constData() + body + qsizetype(2 * i));
                out = PcmBuffer::fromInt16(f, std::move(s));
            } else if (format == 3 && bits == 32) {
                std::vector<float> s(size_t(available / 4));
                std::memcpy(s.data(), bytes.constData() + body, s.size() * 4);
                out = PcmBuffer::fromFloats(f, std::move(s));
            } else {
                return QStringLiteral("Only 16-bit and float WAV recordings can be played: ") + path;
            }
            return {};
        }
        pos = body + qsizetype(size) + (size & 1);
    }
    return QStringLiteral("The recording has no sound data: ") + path;
}

PcmFormat WavFileAudioInput::inputFormat() {
    if (!m_loaded) {
        m_error = read(m_path, m_samples);
        m_loaded = true;
    }
    return m_error.isEmpty() ? m_samples.format : PcmFormat{};
}

QString WavFileAudioInput::start(std::function<void(const PcmBuffer&)> tap) {
    inputFormat();
    if (!m_error.isEmpty()) return m_error;
    m_tap = std::move(tap);
    m_position = 0;
    m_context = std::make_unique<QObject>();
    QTimer::singleShot(0, m_context.get(), [this] { deliverNext(); });
    return {};
}

void WavFileAudioInput::deliverNext() {
    const qint64 total = m_samples.frameLength();
    if (!m_tap || m_position >= total) return;
    const qint64 frames = std::min(kChunkFrames, total - m_position);
    const size_t ch = size_t(m_samples.format.channels);
    const size_t from = size_t(m_position) * ch, to = size_t(m_position + frames) * ch;
    PcmBuffer chunk;
    chunk.format = m_samples.format;
    if (chunk.format.sample == PcmFormat::Sample::float32)
        chunk.floats.assign(m_samples.floats.begin() + qsizetype(from), m_samples.floats.begin() + qsizetype(to));
    else
        chunk.ints.assign(m_samples.ints.begin() + qsizetype(from), m_samples.ints.begin() + qsizetype(to));
    m_position += frames;
    m_tap(chunk);
    if (m_position < total) QTimer::singleShot(0, m_context.get(), [this] { deliverNext(); });
}

void WavFileAudioInput::stop() {
    m_tap = nullptr;
    m_context.reset();
}

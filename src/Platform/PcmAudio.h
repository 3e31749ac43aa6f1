#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Linear PCM audio as it moves between the microphone, the dictation pipeline and the speech engine.
struct PcmFormat {
    enum class Sample { float32, int16 };

    double sampleRate = 0;
    int channels = 0;
    Sample sample = Sample::float32;

    bool operator==(const PcmFormat&) const = default;
    bool isUsable() const { return channels > 0 && sampleRate > 0; }

    // What every buffer leaving the capture pipeline is: 16 kHz, mono, 32-bit float.
    static PcmFormat canonical() { return {16000, 1, Sample::float32}; }
};

// Interleaved samples; `floats` holds them for float32 formats, `ints` for int16 ones.
struct PcmBuffer {
    PcmFormat format;
    std::vector<float> floats;
    std::vector<int16_t> ints;

    qint64 frameLength() const;
    // Sample i (interleaved) as a float in [-1, 1].
    float sampleAt(size_t i) const;
    static PcmBuffer fromFloats(const PcmFormat& format, std::vector<float> samples);
    static PcmBuffer fromInt16(const PcmFormat& format, std::vector<int16_t> samples);
};

// Converts a stream of buffers from one format to another: channels are mixed down (or copied),
// the rate is changed by a windowed-sinc polyphase resampler whose low-pass sits just under the
// lower Nyquist frequency, and samples are written as float or clamped int16. The resampler keeps
// its history between calls, so consecutive buffers convert as one continuous signal.
class PcmConverter {
public:
    // Null when either format is unusable.
    static std::unique_ptr<PcmConverter> make(const PcmFormat& from, const PcmFormat& to);

    const PcmFormat& inputFormat() const { return m_from; }
    const PcmFormat& outputFormat() const { return m_to; }

    // Nullopt for a buffer of another format or when no output frame is due yet.
    std::optional<PcmBuffer> convert(const PcmBuffer& input);

    static int16_t toInt16(float sample);

private:
    PcmConverter(const PcmFormat& from, const PcmFormat& to);
    void buildKernel();
    float tap(double distance) const;

    PcmFormat m_from, m_to;
    bool m_resample = false;
    // The rate ratio as out/in = L/M in lowest terms; one kernel phase per output position.
    qint64 m_up = 1, m_down = 1;
    int m_taps = 0;
    double m_cutoff = 0.5;       // in cycles per input sample
    double m_halfWidth = 0;      // in input samples
    std::vector<float> m_kernel;  // m_up phases of m_taps each; empty when computed per sample
    // Per output channel: input samples from the oldest one still needed.
    std::vector<std::vector<float>> m_history;
    qint64 m_historyBase = 0;  // input index of m_history[c][0]
    qint64 m_nextInput = 0;    // integer input position of the next output sample
    qint64 m_phase = 0;        // its fractional part, in units of 1/m_up
};

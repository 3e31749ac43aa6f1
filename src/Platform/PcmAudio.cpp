#include "Platform/PcmAudio.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
constexpr int kZeroCrossings = 16;
// Phase tables beyond this many phases are not kept; taps are then computed per sample.
constexpr qint64 kMaxPhases = 4096;
}  // namespace

qint64 PcmBuffer::frameLength() const {
    if (format.channels <= 0) return 0;
    const size_t n = format.sample == PcmFormat::Sample::float32 ? floats.size() : ints.size();
    return qint64(n / size_t(format.channels));
}

float PcmBuffer::sampleAt(size_t i) const {
    if (format.sample == PcmFormat::Sample::float32) return floats[i];
    return float(ints[i]) / 32768.0f;
}

PcmBuffer PcmBuffer::fromFloats(const PcmFormat& format, std::vector<float> samples) {
    PcmBuffer b;
    b.format = format;
    b.format.sample = PcmFormat::Sample::float32;
    b.floats = std::move(samples);
    return b;
}

PcmBuffer PcmBuffer::fromInt16(const PcmFormat& format, std::vector<int16_t> samples) {
    PcmBuffer b;
    b.format = format;
    b.format.sample = PcmFormat::Sample::int16;
    b.ints = std::move(samples);
    return b;
}

int16_t PcmConverter::toInt16(float sample) {
    if (std::isnan(sample)) return 0;
    const double v = std::round(double(sample) * 32767.0);
    return int16_t(std::clamp(v, -32768.0, 32767.0));
}

std::unique_ptr<PcmConverter> PcmConverter::make(const PcmFormat& from, const PcmFormat& to) {
    if (!from.isUsable() || !to.isUsable()) return nullptr;
    return std::unique_ptr<PcmConverter>(new PcmConverter(from, to));
}

PcmConverter::PcmConverter(const PcmFormat& from, const PcmFormat& to) : m_from(from), m_to(to) {
    m_resample = from.sampleRate != to.sampleRate;
    m_history.assign(size_t(to.channels), {});
    if (m_resample) buildKernel();
}

void PcmConverter::buildKernel() {
    const qint64 in = qint64(std::llround(m_from.sampleRate));
    const qint64 out = qint64(std::llround(m_to.sampleRate));
    const bool integral = double(in) == m_from.sampleRate && double(out) == m_to.sampleRate;
    if (integral) {
        const qint64 g = std::gcd(in, out);
        m_up = out / g;
        m_down = in / g;
    }
    const double ratio = m_to.sampleRate / m_from.sampleRate;
    // The pass band ends a little below the lower of the two Nyquist frequencies.
    m_cutoff = 0.5 * std::min(1.0, ratio) * 0.94;
    m_halfWidth = kZeroCrossings / (2.0 * m_cutoff);
    m_taps = 2 * int(std::ceil(m_halfWidth));
    // Zeros before the first sample, so the first outputs have a full window.
    const qint64 lead = m_taps / 2 - 1;
    for (auto& h : m_history) h.assign(size_t(lead), 0.0f);
    m_historyBase = -lead;
    if (!integral || m_up > kMaxPhases) {
        m_up = 0;  // per-sample taps; the position then runs on m_position below
        return;
    }
    m_kernel.resize(size_t(m_up * m_taps));
    for (qint64 p = 0; p < m_up; ++p) {
        const double frac = double(p) / double(m_up);
        double sum = 0;
        for (int j = 0; j < m_taps; ++j) {
            const double distance = frac + double(m_taps / 2 - 1 - j);
            const float t = tap(distance);
            m_kernel[size_t(p * m_taps + j)] = t;
            sum += t;
        }
        // Each phase passes a constant signal unchanged.
        for (int j = 0; j < m_taps; ++j) m_kernel[size_t(p * m_taps + j)] = float(m_kernel[size_t(p * m_taps + j)] / sum);
    }
}

float PcmConverter::tap(double distance) const {
    const double x = distance / m_halfWidth;
    if (std::abs(x) >= 1.0) return 0.0f;
    const double arg = 2.0 * m_cutoff * distance;
    const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(M_PI * arg) / (M_PI * arg);
    const double blackman = 0.42 + 0.5 * std::cos(M_PI * x) + 0.08 * std::cos(2.0 * M_PI * x);
    return float(2.0 * m_cutoff * sinc * blackman);
}

std::optional<PcmBuffer> PcmConverter::convert(const PcmBuffer& input) {
    if (!(input.format == m_from)) return std::nullopt;
    const qint64 frames = input.frameLength();
    const int inCh = m_from.channels;
    const int outCh = m_to.channels;

    // Channels first: mix everything into one, or copy (and repeat) channels.
    for (int c = 0; c < outCh; ++c) m_history[size_t(c)].reserve(m_history[size_t(c)].size() + size_t(frames));
    for (qint64 f = 0; f < frames; ++f) {
        const size_t base = size_t(f) * size_t(inCh);
        if (outCh == 1 && inCh > 1) {
            float sum = 0;
            for (int c = 0; c < inCh; ++c) sum += input.sampleAt(base + size_t(c));
            m_history[0].push_back(sum / float(inCh));
        } else {
            for (int c = 0; c < outCh; ++c) m_history[size_t(c)].push_back(input.sampleAt(base + size_t(c % inCh)));
        }
    }

    std::vector<std::vector<float>> produced(static_cast<size_t>(outCh));
    if (!m_resample) {
        for (int c = 0; c < outCh; ++c) produced[size_t(c)].swap(m_history[size_t(c)]);
    } else {
        const qint64 available = m_historyBase + qint64(m_history[0].size());  // one past the last input index
        const qint64 half = m_taps / 2;
        const double step = m_from.sampleRate / m_to.sampleRate;
        for (int c = 0; c < outCh; ++c)
            produced[size_t(c)].reserve(size_t(std::ceil(double(frames) / step)) + 16);
        while (m_nextInput + half < available) {
            const qint64 first = m_nextInput - (half - 1);  // input index under tap 0
            for (int c = 0; c < outCh; ++c) {
                const float* x = m_history[size_t(c)].data() + (first - m_historyBase);
                double acc = 0;
                if (m_up > 0) {
                    const float* k = m_kernel.data() + m_phase * m_taps;
                    for (int j = 0; j < m_taps; ++j) acc += double(x[j]) * double(k[j]);
                } else {
                    const double frac = double(m_phase) / 1e9;
                    for (int j = 0; j < m_taps; ++j) acc += double(x[j]) * double(tap(frac + double(half - 1 - j)));
                }
                produced[size_t(c)].push_back(float(acc));
            }
            if (m_up > 0) {
                m_phase += m_down;
                m_nextInput += m_phase / m_up;
                m_phase %= m_up;
            } else {
                // Arbitrary ratio: the fraction is kept in billionths of an input sample.
                const qint64 advance = qint64(std::llround(step * 1e9)) + m_phase;
                m_nextInput += advance / 1000000000;
                m_phase = advance % 1000000000;
            }
        }
        // Forget what no later output sample can reach.
        const qint64 keepFrom = m_nextInput - (half - 1);
        const qint64 drop = std::clamp<qint64>(keepFrom - m_historyBase, 0, qint64(m_history[0].size()));
        for (auto& h : m_history) h.erase(h.begin(), h.begin() + drop);
        m_historyBase += drop;
    }

    const size_t outFrames = produced[0].size();
    if (outFrames == 0) return std::nullopt;
    PcmBuffer out;
    out.format = m_to;
    if (m_to.sample == PcmFormat::Sample::float32) {
        out.floats.resize(outFrames * size_t(outCh));
        for (size_t f = 0; f < outFrames; ++f)
            for (int c = 0; c < outCh; ++c) out.floats[f * size_t(outCh) + size_t(c)] = produced[size_t(c)][f];
    } else {
        out.ints.resize(outFrames * size_t(outCh));
        for (size_t f = 0; f < outFrames; ++f)
            for (int c = 0; c < outCh; ++c) out.ints[f * size_t(outCh) + size_t(c)] = toInt16(produced[size_t(c)][f]);
    }
    return out;
}

#include "Platform/PcmAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A stereo tone at 48 kHz, the same in both channels.
std::vector<float> stereoTone(double frequency, double amplitude, int frames, double rate = 48000) {
    std::vector<float> s(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = float(amplitude * std::sin(2 * M_PI * frequency * i / rate));
        s[size_t(2 * i)] = v;
        s[size_t(2 * i + 1)] = v;
    }
    return s;
}

std::vector<float> convertInPieces(PcmConverter& c, const PcmFormat& from, const std::vector<float>& all,
                                   const std::vector<int>& pieces) {
    std::vector<float> out;
    size_t pos = 0, k = 0;
    const size_t ch = size_t(from.channels);
    while (pos < all.size()) {
        const size_t frames = std::min(size_t(pieces[k++ % pieces.size()]), (all.size() - pos) / ch);
        std::vector<float> piece(all.begin() + qsizetype(pos), all.begin() + qsizetype(pos + frames * ch));
        pos += frames * ch;
        if (auto b = c.convert(PcmBuffer::fromFloats(from, piece))) out.insert(out.end(), b->floats.begin(), b->floats.end());
    }
    return out;
}

double rms(const std::vector<float>& s, size_t from) {
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - from));
}

// The strength of one frequency in a signal (a single DFT bin), as an amplitude.
double amplitudeAt(const std::vector<float>& s, size_t from, double frequency, double rate) {
    double re = 0, im = 0;
    for (size_t i = from; i < s.size(); ++i) {
        const double a = 2 * M_PI * frequency * double(i) / rate;
        re += s[i] * std::cos(a);
        im += s[i] * std::sin(a);
    }
    return 2 * std::hypot(re, im) / double(s.size() - from);
}

const PcmFormat kStereo48{48000, 2, PcmFormat::Sample::float32};

}  // namespace

TEST(PcmConverter, DownmixAndResampleKeepAToneAcrossSmallBuffers) {
    const auto converter = PcmConverter::make(kStereo48, PcmFormat::canonical());
    ASSERT_TRUE(converter);
    const int frames = 48000 * 2;  // two seconds
    const auto input = stereoTone(440, 0.5, frames);
    const auto out = convertInPieces(*converter, kStereo48, input, {97, 480, 4096, 13, 1024, 1});

    // Two seconds in, two seconds out (less the filter's short delay).
    EXPECT_NEAR(double(out.size()), 32000.0, 40.0);
    const size_t settle = 200;
    EXPECT_NEAR(rms(out, settle), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(amplitudeAt(out, settle, 440, 16000), 0.5, 0.01);
    EXPECT_LT(amplitudeAt(out, settle, 470, 16000), 0.05);  // the tone did not move
    // No clicks where the buffers meet: no step larger than the tone's own steepest slope.
    const double steepest = 0.5 * 2 * M_PI * 440 / 16000;
    double largest = 0;
    for (size_t i = settle + 1; i < out.size(); ++i) largest = std::max(largest, double(std::abs(out[i] - out[i - 1])));
    EXPECT_LT(largest, steepest * 1.05);
}

TEST(PcmConverter, PiecesConvertExactlyAsOneStream) {
    const auto whole = PcmConverter::make(kStereo48, PcmFormat::canonical());
    const auto pieces = PcmConverter::make(kStereo48, PcmFormat::canonical());
    const auto input = stereoTone(1000, 0.3, 48000);
    const auto a = convertInPieces(*whole, kStereo48, input, {48000});
    const auto b = convertInPieces(*pieces, kStereo48, input, {7, 301, 2048, 3});
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << "sample " << i;
}

TEST(PcmConverter, RatesAboveTheNewNyquistAreFilteredOut) {
    struct Case {
        double from;
        double tone;
    };
    for (const Case& c : {Case{48000, 10000}, Case{44100, 9000}, Case{22050, 8500}}) {
        const PcmFormat mono{c.from, 1, PcmFormat::Sample::float32};
        const auto converter = PcmConverter::make(mono, PcmFormat::canonical());
        std::vector<float> tone(size_t(c.from));
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.8 * std::sin(2 * M_PI * c.tone * double(i) / c.from));
        const auto out = convertInPieces(*converter, mono, tone, {4096});
        EXPECT_LT(rms(out, 200), 0.01) << c.from << " Hz with a " << c.tone << " Hz tone";
    }
}

TEST(PcmConverter, SampleFormatsAndClamping) {
    EXPECT_EQ(PcmConverter::toInt16(1.5f), 32767);
    EXPECT_EQ(PcmConverter::toInt16(-2.0f), -32768);
    EXPECT_EQ(PcmConverter::toInt16(1.0f), 32767);
    EXPECT_EQ(PcmConverter::toInt16(0.5f), 16384);
    EXPECT_EQ(PcmConverter::toInt16(std::numeric_limits<float>::quiet_NaN()), 0);

    // Same rate: float to int16 and back, samples mapped one to one.
    const PcmFormat f16{16000, 1, PcmFormat::Sample::float32};
    const PcmFormat i16{16000, 1, PcmFormat::Sample::int16};
    const auto toInt = PcmConverter::make(f16, i16);
    const auto ints = toInt->convert(PcmBuffer::fromFloats(f16, {0.0f, 2.0f, -3.0f, 0.25f}));
    ASSERT_TRUE(ints);
    EXPECT_EQ(ints->ints, (std::vector<int16_t>{0, 32767, -32768, 8192}));
    const auto toFloat = PcmConverter::make(i16, f16);
    const auto floats = toFloat->convert(PcmBuffer::fromInt16(i16, {-32768, 16384}));
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->floats, (std::vector<float>{-1.0f, 0.5f}));
}

TEST(PcmConverter, UnusableFormatsAndForeignBuffers) {
    EXPECT_FALSE(PcmConverter::make({48000, 0, PcmFormat::Sample::float32}, PcmFormat::canonical()));
    EXPECT_FALSE(PcmConverter::make({0, 1, PcmFormat::Sample::float32}, PcmFormat::canonical()));
    const auto c = PcmConverter::make(kStereo48, PcmFormat::canonical());
    EXPECT_FALSE(c->convert(PcmBuffer::fromFloats(PcmFormat::canonical(), {0.1f, 0.2f})));
    EXPECT_FALSE(c->convert(PcmBuffer::fromFloats(kStereo48, {})));
}

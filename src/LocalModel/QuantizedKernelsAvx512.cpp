// Built with -mavx512f -mavx512bw -mavx512vl -mavx512dq -mavx512vnni -mavx2 -mfma -mf16c; only
// called after the processor was checked for all of them.
#include <immintrin.h>

#include "LocalModel/QuantizedMatrix.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QuantizedKernels {

namespace {

constexpr int kTileRows = QuantizedMatrix::kTileRows;

template <TensorType Scale>
inline __m512 sixteenValues(const uint8_t* at) {
    if constexpr (Scale == TensorType::BF16)
        return _mm512_castsi512_ps(
            _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))), 16));
    else if constexpr (Scale == TensorType::F16)
        return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
    else
        return _mm512_loadu_ps(reinterpret_cast<const float*>(at));
}

inline __m512i fourBytes(const int8_t* at) {
    int32_t word;
    std::memcpy(&word, at, 4);
    return _mm512_set1_epi32(word);
}

// One input against tiles of 16 rows, a row in each lane: per block the three byte parts of
// the input meet the nibbles in VNNI dot products, and the block ends in one conversion and one
// FMA by scale × the input's block scale; the biases meet the input's block sums.
template <TensorType Scale>
void decodeTiles(const QuantizedMatrix& m, const Prepared& p, float* y, int begin, int end) {
    const int blocks = m.blocksPerRow();
    const int8_t* n0 = p.parts.data();
    const int8_t* n1 = n0 + p.partStride;
    const int8_t* n2 = n1 + p.partStride;
    const float* scalesOfInput = p.blockScales.data();
    const float* sums = p.blockSums.data();
    const __m512i low = _mm512_set1_epi8(0x0f);
    const __m512 upper = _mm512_set1_ps(65536.0f);
    const int64_t blockBytes = m.blockBytes();
    constexpr int kScaleBytes = Scale == TensorType::F32 ? 4 : 2;
    for (int tile = begin; tile < end; ++tile) {
        const uint8_t* at = m.block(tile, 0);
        __m512 acc = _mm512_setzero_ps(), biasAcc = _mm512_setzero_ps();
        for (int b = 0; b < blocks; ++b, at += blockBytes) {
            // Two sums per part (low and high nibbles), so that six chains run side by side.
            __m512i s0a = _mm512_setzero_si512(), s0b = s0a, s1a = s0a, s1b = s0a, s2a = s0a, s2b = s0a;
            const int k = b * 64;
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) {
                const __m512i w = _mm512_load_si512(at + j * 64);
                const __m512i lo = _mm512_and_si512(w, low);
                const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(w, 4), low);
                const int i = k + 8 * j;
                s0a = _mm512_dpbusd_epi32(s0a, lo, fourBytes(n0 + i));
                s0b = _mm512_dpbusd_epi32(s0b, hi, fourBytes(n0 + i + 4));
                s1a = _mm512_dpbusd_epi32(s1a, lo, fourBytes(n1 + i));
                s1b = _mm512_dpbusd_epi32(s1b, hi, fourBytes(n1 + i + 4));
                s2a = _mm512_dpbusd_epi32(s2a, lo, fourBytes(n2 + i));
                s2b = _mm512_dpbusd_epi32(s2b, hi, fourBytes(n2 + i + 4));
            }
            // 256 n1 + n0 stays within 32 bits; n2 joins in floats.
            const __m512i lower = _mm512_add_epi32(_mm512_slli_epi32(_mm512_add_epi32(s1a, s1b), 8), _mm512_add_epi32(s0a, s0b));
            const __m512 dot = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(s2a, s2b)), upper, _mm512_cvtepi32_ps(lower));
            const __m512 scale = sixteenValues<Scale>(at + 512);
            const __m512 bias = sixteenValues<Scale>(at + 512 + kTileRows * kScaleBytes);
            acc = _mm512_fmadd_ps(_mm512_mul_ps(scale, _mm512_set1_ps(scalesOfInput[b])), dot, acc);
            biasAcc = _mm512_fmadd_ps(bias, _mm512_set1_ps(sums[b]), biasAcc);
        }
        const int rows = std::min(kTileRows, m.rows - tile * kTileRows);
        _mm512_mask_storeu_ps(y + int64_t(tile) * kTileRows, __mmask16((1u << rows) - 1), _mm512_add_ps(acc, biasAcc));
    }
}

// One input in one byte per value against tiles of 16 rows, a row in each lane: per block the
// bytes meet the nibbles in VNNI dot products (four chains: the low and high nibbles of even
// and odd chunks), then one conversion and one FMA by scale × the input's block scale; the
// biases meet the block sums of the same bytes.
template <TensorType Scale>
void decodeTilesOneByte(const QuantizedMatrix& m, const Prepared& p, float* y, int begin, int end) {
    const int blocks = m.blocksPerRow();
    const int8_t* n = p.parts.data();
    const float* scalesOfInput = p.blockScales.data();
    const float* sums = p.blockSums.data();
    const __m512i low = _mm512_set1_epi8(0x0f);
    const int64_t blockBytes = m.blockBytes();
    constexpr int kScaleBytes = Scale == TensorType::F32 ? 4 : 2;
    for (int tile = begin; tile < end; ++tile) {
        const uint8_t* at = m.block(tile, 0);
        __m512 acc = _mm512_setzero_ps(), biasAcc = _mm512_setzero_ps();
        for (int b = 0; b < blocks; ++b, at += blockBytes) {
            const int8_t* in = n + b * 64;
            __m512i s[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) {
                const __m512i w = _mm512_load_si512(at + j * 64);
                const __m512i lo = _mm512_and_si512(w, low);
                const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(w, 4), low);
                s[2 * (j & 1)] = _mm512_dpbusd_epi32(s[2 * (j & 1)], lo, fourBytes(in + 8 * j));
                s[2 * (j & 1) + 1] = _mm512_dpbusd_epi32(s[2 * (j & 1) + 1], hi, fourBytes(in + 8 * j + 4));
            }
            const __m512i dot = _mm512_add_epi32(_mm512_add_epi32(s[0], s[1]), _mm512_add_epi32(s[2], s[3]));
            const __m512 scale = sixteenValues<Scale>(at + 512);
            const __m512 bias = sixteenValues<Scale>(at + 512 + kTileRows * kScaleBytes);
            acc = _mm512_fmadd_ps(_mm512_mul_ps(scale, _mm512_set1_ps(scalesOfInput[b])), _mm512_cvtepi32_ps(dot), acc);
            biasAcc = _mm512_fmadd_ps(bias, _mm512_set1_ps(sums[b]), biasAcc);
        }
        const int rows = std::min(kTileRows, m.rows - tile * kTileRows);
        _mm512_mask_storeu_ps(y + int64_t(tile) * kTileRows, __mmask16((1u << rows) - 1), _mm512_add_ps(acc, biasAcc));
    }
}

// Several inputs against tiles of 16 rows: the same integer products as one input, four inputs
// at a time against each chunk of a tile's nibbles, which stays in the first-level cache for
// all of them. The tiles of the range go through the inputs one span of columns at a time, so
// that the span of every input stays in the second-level cache for all the tiles.
template <TensorType Scale>
void prefillTiles(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    constexpr int kInputs = 4, kSpanBlocks = 8;
    constexpr int kScaleBytes = Scale == TensorType::F32 ? 4 : 2;
    const int blocks = m.blocksPerRow(), stridePart = p.partStride, tiles = end - begin;
    const int64_t blockBytes = m.blockBytes();
    const __m512i low = _mm512_set1_epi8(0x0f);
    const __m512 upper = _mm512_set1_ps(65536.0f);
    thread_local std::vector<float> sums;  // tile × input × row
    sums.assign(size_t(tiles) * batch * kTileRows, 0.0f);
    for (int b0 = 0; b0 < blocks; b0 += kSpanBlocks) {
        const int b1 = std::min(blocks, b0 + kSpanBlocks);
        for (int t = 0; t < tiles; ++t)
            for (int i0 = 0; i0 < batch; i0 += kInputs) {
                const int inputs = std::min(kInputs, batch - i0);
                const int8_t* part[kInputs];
                const float* inputScales[kInputs];
                const float* inputSums[kInputs];
                __m512 acc[kInputs];
                float* out = sums.data() + (size_t(t) * batch + i0) * kTileRows;
#pragma GCC unroll 4
                for (int i = 0; i < kInputs; ++i) {
                    const int input = i0 + std::min(i, inputs - 1);  // a missing input repeats the last one
                    part[i] = p.parts.data() + size_t(input) * 3 * stridePart;
                    inputScales[i] = p.blockScales.data() + size_t(input) * blocks;
                    inputSums[i] = p.blockSums.data() + size_t(input) * blocks;
                    acc[i] = _mm512_loadu_ps(out + std::min(i, inputs - 1) * kTileRows);
                }
                const uint8_t* at = m.block(begin + t, b0);
                for (int b = b0; b < b1; ++b, at += blockBytes) {
                    __m512i s[kInputs][3];
#pragma GCC unroll 4
                    for (int i = 0; i < kInputs; ++i) s[i][0] = s[i][1] = s[i][2] = _mm512_setzero_si512();
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j) {
                        const __m512i w = _mm512_load_si512(at + j * 64);
                        const __m512i lo = _mm512_and_si512(w, low);
                        const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(w, 4), low);
                        const int k = b * 64 + 8 * j;
#pragma GCC unroll 4
                        for (int i = 0; i < kInputs; ++i)
#pragma GCC unroll 3
                            for (int q = 0; q < 3; ++q) {
                                s[i][q] = _mm512_dpbusd_epi32(s[i][q], lo, fourBytes(part[i] + q * stridePart + k));
                                s[i][q] = _mm512_dpbusd_epi32(s[i][q], hi, fourBytes(part[i] + q * stridePart + k + 4));
                            }
                    }
                    const __m512 scale = sixteenValues<Scale>(at + 512);
                    const __m512 bias = sixteenValues<Scale>(at + 512 + kTileRows * kScaleBytes);
#pragma GCC unroll 4
                    for (int i = 0; i < kInputs; ++i) {
                        const __m512i lower = _mm512_add_epi32(_mm512_slli_epi32(s[i][1], 8), s[i][0]);
                        const __m512 dot = _mm512_fmadd_ps(_mm512_cvtepi32_ps(s[i][2]), upper, _mm512_cvtepi32_ps(lower));
                        acc[i] = _mm512_fmadd_ps(_mm512_mul_ps(scale, _mm512_set1_ps(inputScales[i][b])), dot, acc[i]);
                        acc[i] = _mm512_fmadd_ps(bias, _mm512_set1_ps(inputSums[i][b]), acc[i]);
                    }
                }
                for (int i = 0; i < inputs; ++i) _mm512_storeu_ps(out + i * kTileRows, acc[i]);
            }
    }
    copyTileSums(m, sums.data(), batch, y, stride, begin, end);
}

template <TensorType Scale>
void tilesOf(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    if (batch > 1)
        prefillTiles<Scale>(m, p, batch, y, stride, begin, end);
    else if (p.oneByte)
        decodeTilesOneByte<Scale>(m, p, y, begin, end);
    else
        decodeTiles<Scale>(m, p, y, begin, end);
}

}  // namespace

void tilesAvx512(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    switch (m.scaleType) {
    case TensorType::BF16: tilesOf<TensorType::BF16>(m, p, batch, y, stride, begin, end); break;
    case TensorType::F16: tilesOf<TensorType::F16>(m, p, batch, y, stride, begin, end); break;
    case TensorType::F32: tilesOf<TensorType::F32>(m, p, batch, y, stride, begin, end); break;
    case TensorType::U32: break;
    }
}

}  // namespace QuantizedKernels

// Built with -mavx2 -mfma -mf16c; only called after the processor was checked for all three.
#include <immintrin.h>

#include "LocalModel/QuantizedMatrix.h"
#include "LocalModel/QuantizedTiles.h"

#include <cmath>
#include <limits>

namespace QuantizedKernels {

namespace {

template <TensorType Scale>
inline __m256 eightValues(const uint8_t* at) {
    if constexpr (Scale == TensorType::BF16)
        return _mm256_castsi256_ps(
            _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), 16));
    else if constexpr (Scale == TensorType::F16)
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    else
        return _mm256_loadu_ps(reinterpret_cast<const float*>(at));
}

inline __m256i fourBytes(const int8_t* at) {
    int32_t word;
    std::memcpy(&word, at, 4);
    return _mm256_set1_epi32(word);
}

// One part of the input against the nibbles of eight rows, four chunks of a block: the pairs of
// byte products are summed in 16 bits (four chunks stay below 2^15) and widened once.
inline __m256i partDot(const __m256i lo[4], const __m256i hi[4], const int8_t* part) {
    __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_maddubs_epi16(lo[j], fourBytes(part + 8 * j)),
                                                     _mm256_maddubs_epi16(hi[j], fourBytes(part + 8 * j + 4))));
    return _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
}

// One input against tiles of 16 rows, eight rows in each half; per block one conversion and one
// FMA by scale × the input's block scale, and the biases meet the input's block sums.
template <TensorType Scale>
void decodeTiles(const QuantizedMatrix& m, const Prepared& p, float* y, int begin, int end) {
    const int blocks = m.blocksPerRow();
    const int8_t* n0 = p.parts.data();
    const int8_t* n1 = n0 + p.partStride;
    const int8_t* n2 = n1 + p.partStride;
    const float* scalesOfInput = p.blockScales.data();
    const float* sums = p.blockSums.data();
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256 upper = _mm256_set1_ps(65536.0f);
    const int64_t blockBytes = m.blockBytes();
    constexpr int kScaleBytes = Scale == TensorType::F32 ? 4 : 2;
    for (int tile = begin; tile < end; ++tile) {
        float out[kTileRows];
        for (int half = 0; half < 2; ++half) {
            const uint8_t* at = m.block(tile, 0) + 32 * half;
            __m256 acc = _mm256_setzero_ps(), biasAcc = _mm256_setzero_ps();
            for (int b = 0; b < blocks; ++b, at += blockBytes) {
                const int k = b * 64;
                __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0;
#pragma GCC unroll 2
                for (int quarter = 0; quarter < 2; ++quarter) {
                    __m256i lo[4], hi[4];
#pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j) {
                        const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(at + (4 * quarter + j) * 64));
                        lo[j] = _mm256_and_si256(w, low);
                        hi[j] = _mm256_and_si256(_mm256_srli_epi16(w, 4), low);
                    }
                    const int i = k + 32 * quarter;
                    s0 = _mm256_add_epi32(s0, partDot(lo, hi, n0 + i));
                    s1 = _mm256_add_epi32(s1, partDot(lo, hi, n1 + i));
                    s2 = _mm256_add_epi32(s2, partDot(lo, hi, n2 + i));
                }
                // 256 n1 + n0 stays within 32 bits; n2 joins in floats.
                const __m256i lower = _mm256_add_epi32(_mm256_slli_epi32(s1, 8), s0);
                const __m256 dot = _mm256_fmadd_ps(_mm256_cvtepi32_ps(s2), upper, _mm256_cvtepi32_ps(lower));
                const uint8_t* values = at - 32 * half + 512;
                const __m256 scale = eightValues<Scale>(values + 8 * half * kScaleBytes);
                const __m256 bias = eightValues<Scale>(values + (kTileRows + 8 * half) * kScaleBytes);
                acc = _mm256_fmadd_ps(_mm256_mul_ps(scale, _mm256_set1_ps(scalesOfInput[b])), dot, acc);
                biasAcc = _mm256_fmadd_ps(bias, _mm256_set1_ps(sums[b]), biasAcc);
            }
            _mm256_storeu_ps(out + 8 * half, _mm256_add_ps(acc, biasAcc));
        }
        const int rows = std::min(kTileRows, m.rows - tile * kTileRows);
        std::memcpy(y + int64_t(tile) * kTileRows, out, size_t(rows) * sizeof(float));
    }
}

// One input in one byte per value against tiles of 16 rows, both halves of eight rows at once
// so that each broadcast of the input's bytes serves the whole tile. Per block and half: the
// byte products summed in 16 bits over four chunks (below 2^15) and widened twice, one
// conversion and one FMA by scale × the input's block scale; the biases meet the block sums of
// the same bytes.
template <TensorType Scale>
void decodeTilesOneByte(const QuantizedMatrix& m, const Prepared& p, float* y, int begin, int end) {
    const int blocks = m.blocksPerRow();
    const int8_t* n = p.parts.data();
    const float* scalesOfInput = p.blockScales.data();
    const float* sums = p.blockSums.data();
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i ones = _mm256_set1_epi16(1);
    const int64_t blockBytes = m.blockBytes();
    constexpr int kScaleBytes = Scale == TensorType::F32 ? 4 : 2;
    for (int tile = begin; tile < end; ++tile) {
        const uint8_t* at = m.block(tile, 0);
        __m256 acc[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 biasAcc[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int b = 0; b < blocks; ++b, at += blockBytes) {
            const int8_t* in = n + b * 64;
            __m256i dot[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 2
            for (int quarter = 0; quarter < 2; ++quarter) {
                __m256i part[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 4
                for (int j = 4 * quarter; j < 4 * quarter + 4; ++j) {
                    const __m256i first = fourBytes(in + 8 * j), second = fourBytes(in + 8 * j + 4);
#pragma GCC unroll 2
                    for (int half = 0; half < 2; ++half) {
                        const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(at + j * 64 + 32 * half));
                        const __m256i lo = _mm256_and_si256(w, low);
                        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(w, 4), low);
                        part[half] = _mm256_add_epi16(part[half], _mm256_add_epi16(_mm256_maddubs_epi16(lo, first),
                                                                                   _mm256_maddubs_epi16(hi, second)));
                    }
                }
                dot[0] = _mm256_add_epi32(dot[0], _mm256_madd_epi16(part[0], ones));
                dot[1] = _mm256_add_epi32(dot[1], _mm256_madd_epi16(part[1], ones));
            }
            const __m256 inputScale = _mm256_set1_ps(scalesOfInput[b]), inputSum = _mm256_set1_ps(sums[b]);
            const uint8_t* values = at + 512;
#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half) {
                const __m256 scale = eightValues<Scale>(values + 8 * half * kScaleBytes);
                const __m256 bias = eightValues<Scale>(values + (kTileRows + 8 * half) * kScaleBytes);
                acc[half] = _mm256_fmadd_ps(_mm256_mul_ps(scale, inputScale), _mm256_cvtepi32_ps(dot[half]), acc[half]);
                biasAcc[half] = _mm256_fmadd_ps(bias, inputSum, biasAcc[half]);
            }
        }
        float out[kTileRows];
        _mm256_storeu_ps(out, _mm256_add_ps(acc[0], biasAcc[0]));
        _mm256_storeu_ps(out + 8, _mm256_add_ps(acc[1], biasAcc[1]));
        const int rows = std::min(kTileRows, m.rows - tile * kTileRows);
        std::memcpy(y + int64_t(tile) * kTileRows, out, size_t(rows) * sizeof(float));
    }
}

// Several inputs in one byte per value against tiles of 16 rows: the same byte products as one
// input, `kInputs` inputs against each chunk of a tile's nibbles, so the nibbles are taken
// apart once for all of them. The tiles of the range go through the inputs one span of blocks
// at a time, so that the span of every input stays in the second-level cache for all the tiles.
template <TensorType Scale>
void prefillTilesOneByte(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin,
                         int end) {
    constexpr int kInputs = 2, kSpanBlocks = 8;
    constexpr int kScaleBytes = Scale == TensorType::F32 ? 4 : 2;
    const int blocks = m.blocksPerRow(), tiles = end - begin;
    const int64_t blockBytes = m.blockBytes();
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i ones = _mm256_set1_epi16(1);
    thread_local std::vector<float> sums;  // tile × input × row
    sums.assign(size_t(tiles) * batch * kTileRows, 0.0f);
    for (int b0 = 0; b0 < blocks; b0 += kSpanBlocks) {
        const int b1 = std::min(blocks, b0 + kSpanBlocks);
        for (int t = 0; t < tiles; ++t)
            for (int i0 = 0; i0 < batch; i0 += kInputs) {
                const int inputs = std::min(kInputs, batch - i0);
                const int8_t* in[kInputs];
                const float* inputScales[kInputs];
                const float* inputSums[kInputs];
                float* out = sums.data() + (size_t(t) * batch + i0) * kTileRows;
                __m256 acc[kInputs][2];
#pragma GCC unroll 4
                for (int i = 0; i < kInputs; ++i) {
                    const int input = i0 + std::min(i, inputs - 1);  // a missing input repeats the last one
                    in[i] = p.parts.data() + size_t(input) * p.partStride;
                    inputScales[i] = p.blockScales.data() + size_t(input) * blocks;
                    inputSums[i] = p.blockSums.data() + size_t(input) * blocks;
#pragma GCC unroll 2
                    for (int half = 0; half < 2; ++half)
                        acc[i][half] = _mm256_loadu_ps(out + std::min(i, inputs - 1) * kTileRows + 8 * half);
                }
                const uint8_t* at = m.block(begin + t, b0);
                for (int b = b0; b < b1; ++b, at += blockBytes) {
                    __m256i dot[kInputs][2];
#pragma GCC unroll 4
                    for (int i = 0; i < kInputs; ++i) dot[i][0] = dot[i][1] = _mm256_setzero_si256();
#pragma GCC unroll 2
                    for (int quarter = 0; quarter < 2; ++quarter) {
                        __m256i part[kInputs][2];
#pragma GCC unroll 4
                        for (int i = 0; i < kInputs; ++i) part[i][0] = part[i][1] = _mm256_setzero_si256();
                        // Not unrolled: the compiler would take every chunk's nibbles apart at
                        // once and spill them.
#pragma GCC unroll 1
                        for (int j = 4 * quarter; j < 4 * quarter + 4; ++j) {
                            __m256i lo[2], hi[2];
#pragma GCC unroll 2
                            for (int half = 0; half < 2; ++half) {
                                const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(at + j * 64 + 32 * half));
                                lo[half] = _mm256_and_si256(w, low);
                                hi[half] = _mm256_and_si256(_mm256_srli_epi16(w, 4), low);
                            }
#pragma GCC unroll 4
                            for (int i = 0; i < kInputs; ++i) {
                                const __m256i first = fourBytes(in[i] + b * 64 + 8 * j);
                                const __m256i second = fourBytes(in[i] + b * 64 + 8 * j + 4);
#pragma GCC unroll 2
                                for (int half = 0; half < 2; ++half)
                                    part[i][half] = _mm256_add_epi16(
                                        part[i][half], _mm256_add_epi16(_mm256_maddubs_epi16(lo[half], first),
                                                                        _mm256_maddubs_epi16(hi[half], second)));
                            }
                        }
#pragma GCC unroll 4
                        for (int i = 0; i < kInputs; ++i)
#pragma GCC unroll 2
                            for (int half = 0; half < 2; ++half)
                                dot[i][half] = _mm256_add_epi32(dot[i][half], _mm256_madd_epi16(part[i][half], ones));
                    }
                    const uint8_t* values = at + 512;
#pragma GCC unroll 2
                    for (int half = 0; half < 2; ++half) {
                        const __m256 scale = eightValues<Scale>(values + 8 * half * kScaleBytes);
                        const __m256 bias = eightValues<Scale>(values + (kTileRows + 8 * half) * kScaleBytes);
#pragma GCC unroll 4
                        for (int i = 0; i < kInputs; ++i) {
                            acc[i][half] = _mm256_fmadd_ps(_mm256_mul_ps(scale, _mm256_set1_ps(inputScales[i][b])),
                                                           _mm256_cvtepi32_ps(dot[i][half]), acc[i][half]);
                            acc[i][half] = _mm256_fmadd_ps(bias, _mm256_set1_ps(inputSums[i][b]), acc[i][half]);
                        }
                    }
                }
                for (int i = 0; i < inputs; ++i)
                    for (int half = 0; half < 2; ++half) _mm256_storeu_ps(out + i * kTileRows + 8 * half, acc[i][half]);
            }
    }
    copyTileSums(m, sums.data(), batch, y, stride, begin, end);
}

struct Avx2 {
    using Vector = __m256;
    static constexpr int kTileVectors = 2;  // inputs of a tile, in vectors
    static constexpr int kLanes = 8;
    static constexpr int kGroupTiles = 2;
    static Vector load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vector v) { _mm256_storeu_ps(p, v); }
    static Vector broadcast(const float* p) { return _mm256_broadcast_ss(p); }
    static Vector fma(Vector a, Vector b, Vector c) { return _mm256_fmadd_ps(a, b, c); }
    // A block of 16 rows as floats, input by input: out[k × 16 + row].
    template <TensorType Scale>
    static void dequantizeBlock(const uint8_t* block, float* out) {
        constexpr int kScaleBytes = Scale == TensorType::F32 ? 4 : 2;
        const __m256i mask = _mm256_set1_epi32(0xf);
        for (int half = 0; half < 2; ++half) {
            const __m256 scale = eightValues<Scale>(block + 512 + 8 * half * kScaleBytes);
            const __m256 bias = eightValues<Scale>(block + 512 + (kTileRows + 8 * half) * kScaleBytes);
            for (int j = 0; j < 8; ++j) {
                const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(block + j * 64 + 32 * half));
#pragma GCC unroll 8
                for (int c = 0; c < 8; ++c) {
                    const int shift = c < 4 ? 8 * c : 8 * (c - 4) + 4;
                    const __m256 q = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, shift), mask));
                    _mm256_storeu_ps(out + (8 * j + c) * kTileRows + 8 * half, _mm256_fmadd_ps(q, scale, bias));
                }
            }
        }
    }
    // The byte products: one input in one or three bytes, several in one.
    template <TensorType Scale>
    static void bytes(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
        if (batch > 1)
            prefillTilesOneByte<Scale>(m, p, batch, y, stride, begin, end);
        else if (p.oneByte)
            decodeTilesOneByte<Scale>(m, p, y, begin, end);
        else
            decodeTiles<Scale>(m, p, y, begin, end);
    }
};

}  // namespace

void quantizeAvx2(const float* x, int cols, int partStride, int8_t* parts, float* scales, float* sums) {
    const int blocks = cols / 64;
    int8_t* n0 = parts;
    int8_t* n1 = n0 + partStride;
    int8_t* n2 = n1 + partStride;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i limit = _mm256_set1_epi32(int32_t(kLargestInteger));
    for (int b = 0; b < blocks; ++b) {
        const float* in = x + int64_t(b) * 64;
        __m256 v[8];
        __m256 largest = _mm256_setzero_ps(), sum = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            v[i] = _mm256_loadu_ps(in + 8 * i);
            largest = _mm256_max_ps(largest, _mm256_and_ps(v[i], magnitude));
            sum = _mm256_add_ps(sum, v[i]);
        }
        float lanes[8], partial[8];
        _mm256_storeu_ps(lanes, largest);
        _mm256_storeu_ps(partial, sum);
        float top = 0.0f, total = 0.0f;
        for (int i = 0; i < 8; ++i) {
            top = std::max(top, lanes[i]);
            total += partial[i];
        }
        // A NaN or an infinity makes the block's outputs NaN, as the float product would.
        const bool finite = std::isfinite(total) && std::isfinite(top);
        sums[b] = total;
        scales[b] = finite ? top / kLargestInteger : std::numeric_limits<float>::quiet_NaN();
        const __m256 inverse = _mm256_set1_ps(finite && top > 0.0f ? kLargestInteger / top : 0.0f);
        for (int quarter = 0; quarter < 2; ++quarter) {
            __m256i low[4], middle[4], high[4];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                __m256i n = _mm256_cvtps_epi32(_mm256_mul_ps(v[4 * quarter + i], inverse));
                n = _mm256_max_epi32(_mm256_min_epi32(n, limit), _mm256_sub_epi32(_mm256_setzero_si256(), limit));
                low[i] = _mm256_srai_epi32(_mm256_slli_epi32(n, 24), 24);
                const __m256i rest = _mm256_srai_epi32(_mm256_sub_epi32(n, low[i]), 8);
                middle[i] = _mm256_srai_epi32(_mm256_slli_epi32(rest, 24), 24);
                high[i] = _mm256_srai_epi32(_mm256_sub_epi32(rest, middle[i]), 8);
            }
            auto bytes = [&](const __m256i q[4]) {
                const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
                return _mm256_permutevar8x32_epi32(packed, order);
            };
            const int64_t at = int64_t(b) * 64 + 32 * quarter;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(n0 + at), bytes(low));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(n1 + at), bytes(middle));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(n2 + at), bytes(high));
        }
    }
}

void quantizeOneByte(const float* x, int cols, int8_t* bytes, float* scales, float* sums) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i limit = _mm256_set1_epi32(127), lowest = _mm256_set1_epi32(-127);
    for (int b = 0; b < cols / 64; ++b) {
        const float* in = x + int64_t(b) * 64;
        __m256 v[8];
        __m256 largest = _mm256_setzero_ps(), check = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            v[i] = _mm256_loadu_ps(in + 8 * i);
            largest = _mm256_max_ps(largest, _mm256_and_ps(v[i], magnitude));
            check = _mm256_add_ps(check, _mm256_mul_ps(v[i], _mm256_setzero_ps()));  // NaN for a NaN or an infinity
        }
        float lanes[8], checks[8];
        _mm256_storeu_ps(lanes, largest);
        _mm256_storeu_ps(checks, check);
        float top = 0.0f, poisoned = 0.0f;
        for (int i = 0; i < 8; ++i) {
            top = std::max(top, lanes[i]);
            poisoned += checks[i];
        }
        if (std::isnan(poisoned)) {
            std::memset(bytes + int64_t(b) * 64, 0, 64);
            scales[b] = sums[b] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        const float scale = top / 127.0f;
        const __m256 inverse = _mm256_set1_ps(top > 0.0f ? 127.0f / top : 0.0f);
        __m256i total = _mm256_setzero_si256();
#pragma GCC unroll 2
        for (int quarter = 0; quarter < 2; ++quarter) {
            __m256i q[4];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                // Rounded to the nearest, ties to even: the processor's default rounding.
                q[i] = _mm256_cvtps_epi32(_mm256_mul_ps(v[4 * quarter + i], inverse));
                q[i] = _mm256_max_epi32(_mm256_min_epi32(q[i], limit), lowest);
                total = _mm256_add_epi32(total, q[i]);
            }
            const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + int64_t(b) * 64 + 32 * quarter),
                                _mm256_permutevar8x32_epi32(packed, order));
        }
        int32_t counts[8];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts), total);
        int32_t count = 0;
        for (int32_t c : counts) count += c;
        scales[b] = scale;
        sums[b] = scale * float(count);
    }
}

void tilesAvx2(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    tilesVector<Avx2, 4>(m, p, batch, y, stride, begin, end);
}

}  // namespace QuantizedKernels

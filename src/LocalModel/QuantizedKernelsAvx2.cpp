// Built with -mavx2 -mfma -mf16c; only called after the processor was checked for both.
#include "LocalModel/QuantizedMatrix.h"

#include <immintrin.h>

#include <cstring>

namespace QuantizedKernels {

namespace {

// A group's scale or bias, converted in line: the kernels read one per 64 weights.
inline float groupValue(TensorType type, const uint8_t* data, int64_t index) {
    switch (type) {
    case TensorType::BF16: {
        uint16_t half;
        std::memcpy(&half, data + index * 2, 2);
        const uint32_t bits = uint32_t(half) << 16;
        float out;
        std::memcpy(&out, &bits, 4);
        return out;
    }
    case TensorType::F16: {
        uint16_t half;
        std::memcpy(&half, data + index * 2, 2);
        return _cvtsh_ss(half);
    }
    case TensorType::F32: {
        float out;
        std::memcpy(&out, data + index * 4, 4);
        return out;
    }
    case TensorType::U32: break;
    }
    return 0.0f;
}

inline float horizontalSum(__m256 v) {
    __m128 low = _mm256_castps256_ps128(v);
    __m128 high = _mm256_extractf128_ps(v, 1);
    low = _mm_add_ps(low, high);
    low = _mm_add_ps(low, _mm_movehl_ps(low, low));
    low = _mm_add_ss(low, _mm_shuffle_ps(low, low, 1));
    return _mm_cvtss_f32(low);
}

// The eight shifts of one block of eight packed words, as floats: q[j] lane l is input 8l + j.
inline void unpack(const uint8_t* words, __m256 q[8]) {
    const __m256i mask = _mm256_set1_epi32(0xf);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    q[0] = _mm256_cvtepi32_ps(_mm256_and_si256(w, mask));
    q[1] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 4), mask));
    q[2] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 8), mask));
    q[3] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 12), mask));
    q[4] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 16), mask));
    q[5] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 20), mask));
    q[6] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 24), mask));
    q[7] = _mm256_cvtepi32_ps(_mm256_srli_epi32(w, 28));
}

// Rows [begin, end) for `Batch` inputs from `firstInput`. Up to four inputs keep two
// accumulators per group each (short dependency chains); eight (prefill) scale each unpacked
// block once and share it, with one accumulator per input so that all stays in registers.
template <int Batch>
void rowsTile(const QuantizedMatrix& m, const Prepared& p, int firstInput, float* y, int64_t stride, int begin,
              int end) {
    const int64_t bytesPerRow = m.cols / 2;
    const int groups = m.cols / m.groupSize;
    const int blocksPerGroup = m.groupSize / 64;
    const float* xs[Batch];
    const float* sums[Batch];
    for (int b = 0; b < Batch; ++b) {
        xs[b] = p.permuted.data() + int64_t(firstInput + b) * m.cols;
        sums[b] = p.groupSums.data() + int64_t(firstInput + b) * groups;
    }
    for (int r = begin; r < end; ++r) {
        const uint8_t* row = m.packed + int64_t(r) * bytesPerRow;
        __m256 acc[Batch];
        float biasTerm[Batch];
        for (int b = 0; b < Batch; ++b) {
            acc[b] = _mm256_setzero_ps();
            biasTerm[b] = 0.0f;
        }
        for (int g = 0; g < groups; ++g) {
            const int64_t index = int64_t(r) * groups + g;
            const __m256 scale = _mm256_set1_ps(groupValue(m.scaleType, m.scales, index));
            const float bias = groupValue(m.scaleType, m.biases, index);
            if constexpr (Batch >= 8) {
                for (int block = 0; block < blocksPerGroup; ++block) {
                    const int64_t at = int64_t(g) * m.groupSize + block * 64;
                    __m256 q[8];
                    unpack(row + at / 2, q);
                    for (int j = 0; j < 8; ++j) q[j] = _mm256_mul_ps(scale, q[j]);
                    for (int b = 0; b < Batch; ++b)
                        for (int j = 0; j < 8; ++j) acc[b] = _mm256_fmadd_ps(q[j], _mm256_loadu_ps(xs[b] + at + 8 * j), acc[b]);
                }
            } else {
                __m256 even[Batch], odd[Batch];
                for (int b = 0; b < Batch; ++b) even[b] = odd[b] = _mm256_setzero_ps();
                for (int block = 0; block < blocksPerGroup; ++block) {
                    const int64_t at = int64_t(g) * m.groupSize + block * 64;
                    __m256 q[8];
                    unpack(row + at / 2, q);
                    for (int b = 0; b < Batch; ++b) {
                        const float* x = xs[b] + at;
                        for (int j = 0; j < 8; j += 2) {
                            even[b] = _mm256_fmadd_ps(q[j], _mm256_loadu_ps(x + 8 * j), even[b]);
                            odd[b] = _mm256_fmadd_ps(q[j + 1], _mm256_loadu_ps(x + 8 * j + 8), odd[b]);
                        }
                    }
                }
                for (int b = 0; b < Batch; ++b) acc[b] = _mm256_fmadd_ps(scale, _mm256_add_ps(even[b], odd[b]), acc[b]);
            }
            for (int b = 0; b < Batch; ++b) biasTerm[b] += bias * sums[b][g];
        }
        for (int b = 0; b < Batch; ++b) y[int64_t(firstInput + b) * stride + r] = horizontalSum(acc[b]) + biasTerm[b];
    }
}

}  // namespace

void rowsAvx2(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    int b = 0;
    for (; b + 8 <= batch; b += 8) rowsTile<8>(m, p, b, y, stride, begin, end);
    for (; b + 4 <= batch; b += 4) rowsTile<4>(m, p, b, y, stride, begin, end);
    switch (batch - b) {
    case 3: rowsTile<3>(m, p, b, y, stride, begin, end); break;
    case 2: rowsTile<2>(m, p, b, y, stride, begin, end); break;
    case 1: rowsTile<1>(m, p, b, y, stride, begin, end); break;
    default: break;
    }
}

}  // namespace QuantizedKernels

// Built with -mavx2 -mfma; only called after the processor was checked for both.
#include "Platform/QuantizedMatrix.h"

#include <immintrin.h>

namespace QuantizedKernels {

namespace {

inline float horizontalSum(__m256 v) {
    __m128 low = _mm256_castps256_ps128(v);
    __m128 high = _mm256_extractf128_ps(v, 1);
    low = _mm_add_ps(low, high);
    low = _mm_add_ps(low, _mm_movehl_ps(low, low));
    low = _mm_add_ss(low, _mm_shuffle_ps(low, low, 1));
    return _mm_cvtss_f32(low);
}

// Up to four inputs at once share each unpacked block of weights.
template <int Batch>
void rowsTile(const QuantizedMatrix& m, const Prepared& p, int firstInput, float* y, int64_t stride, int begin,
              int end) {
    const int64_t wordsPerRow = m.cols / 8;
    const int groups = m.cols / m.groupSize;
    const int blocksPerGroup = m.groupSize / 64;
    const __m256i mask = _mm256_set1_epi32(0xf);
    const float* xs[Batch];
    const float* sums[Batch];
    for (int b = 0; b < Batch; ++b) {
        xs[b] = p.permuted.data() + int64_t(firstInput + b) * m.cols;
        sums[b] = p.groupSums.data() + int64_t(firstInput + b) * groups;
    }
    for (int r = begin; r < end; ++r) {
        const uint8_t* row = m.packed + int64_t(r) * wordsPerRow * 4;
        __m256 acc[Batch];
        float biasTerm[Batch];
        for (int b = 0; b < Batch; ++b) {
            acc[b] = _mm256_setzero_ps();
            biasTerm[b] = 0.0f;
        }
        for (int g = 0; g < groups; ++g) {
            __m256 even[Batch], odd[Batch];
            for (int b = 0; b < Batch; ++b) even[b] = odd[b] = _mm256_setzero_ps();
            for (int block = 0; block < blocksPerGroup; ++block) {
                const int64_t at = int64_t(g) * m.groupSize + block * 64;
                const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + at / 2));
                const __m256 q0 = _mm256_cvtepi32_ps(_mm256_and_si256(w, mask));
                const __m256 q1 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 4), mask));
                const __m256 q2 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 8), mask));
                const __m256 q3 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 12), mask));
                const __m256 q4 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 16), mask));
                const __m256 q5 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 20), mask));
                const __m256 q6 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 24), mask));
                const __m256 q7 = _mm256_cvtepi32_ps(_mm256_srli_epi32(w, 28));
                for (int b = 0; b < Batch; ++b) {
                    const float* x = xs[b] + at;
                    even[b] = _mm256_fmadd_ps(q0, _mm256_loadu_ps(x), even[b]);
                    odd[b] = _mm256_fmadd_ps(q1, _mm256_loadu_ps(x + 8), odd[b]);
                    even[b] = _mm256_fmadd_ps(q2, _mm256_loadu_ps(x + 16), even[b]);
                    odd[b] = _mm256_fmadd_ps(q3, _mm256_loadu_ps(x + 24), odd[b]);
                    even[b] = _mm256_fmadd_ps(q4, _mm256_loadu_ps(x + 32), even[b]);
                    odd[b] = _mm256_fmadd_ps(q5, _mm256_loadu_ps(x + 40), odd[b]);
                    even[b] = _mm256_fmadd_ps(q6, _mm256_loadu_ps(x + 48), even[b]);
                    odd[b] = _mm256_fmadd_ps(q7, _mm256_loadu_ps(x + 56), odd[b]);
                }
            }
            const int64_t index = int64_t(r) * groups + g;
            const __m256 scale = _mm256_set1_ps(m.scaleAt(index));
            const float bias = m.biasAt(index);
            for (int b = 0; b < Batch; ++b) {
                acc[b] = _mm256_fmadd_ps(scale, _mm256_add_ps(even[b], odd[b]), acc[b]);
                biasTerm[b] += bias * sums[b][g];
            }
        }
        for (int b = 0; b < Batch; ++b) y[int64_t(firstInput + b) * stride + r] = horizontalSum(acc[b]) + biasTerm[b];
    }
}

}  // namespace

void rowsAvx2(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    int b = 0;
    for (; b + 4 <= batch; b += 4) rowsTile<4>(m, p, b, y, stride, begin, end);
    switch (batch - b) {
    case 3: rowsTile<3>(m, p, b, y, stride, begin, end); break;
    case 2: rowsTile<2>(m, p, b, y, stride, begin, end); break;
    case 1: rowsTile<1>(m, p, b, y, stride, begin, end); break;
    default: break;
    }
}

}  // namespace QuantizedKernels

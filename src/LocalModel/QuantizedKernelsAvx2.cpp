// Built with -mavx2 -mfma -mf16c; only called after the processor was checked for all three.
#include <immintrin.h>

#include "LocalModel/QuantizedMatrix.h"
#include "LocalModel/QuantizedTiles.h"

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


// One input: `Rows` rows side by side, so that each load of the input serves them all and the
// rows' sums are independent chains. Each group's sum of q × x is scaled once; the biases
// meet the input's group sums at the end of the row.
template <int Rows>
void rowsDot(const QuantizedMatrix& m, const Prepared& p, float* y, int begin, int end) {
    const int64_t bytesPerRow = m.cols / 2;
    const int groups = m.cols / m.groupSize;
    const int blocksPerGroup = m.groupSize / 64;
    const float* x = p.permuted.data();
    const float* sums = p.groupSums.data();
    const __m256i mask = _mm256_set1_epi32(0xf);
    for (int first = begin; first + Rows <= end; first += Rows) {
        __m256 acc[Rows];
        float biasTerm[Rows];
        #pragma GCC unroll 16
        for (int r = 0; r < Rows; ++r) {
            acc[r] = _mm256_setzero_ps();
            biasTerm[r] = 0.0f;
        }
        for (int g = 0; g < groups; ++g) {
            __m256 dot[Rows];
            #pragma GCC unroll 16
            for (int r = 0; r < Rows; ++r) dot[r] = _mm256_setzero_ps();
            for (int block = 0; block < blocksPerGroup; ++block) {
                const int64_t at = int64_t(g) * m.groupSize + block * 64;
                __m256i w[Rows];
                #pragma GCC unroll 16
                for (int r = 0; r < Rows; ++r)
                    w[r] = _mm256_loadu_si256(
                        reinterpret_cast<const __m256i*>(m.packed + int64_t(first + r) * bytesPerRow + at / 2));
                #pragma GCC unroll 16
                for (int j = 0; j < 8; ++j) {
                    const __m256 xj = _mm256_loadu_ps(x + at + 8 * j);
                    #pragma GCC unroll 16
                    for (int r = 0; r < Rows; ++r) {
                        const __m256 q = _mm256_cvtepi32_ps(_mm256_and_si256(w[r], mask));
                        w[r] = _mm256_srli_epi32(w[r], 4);
                        dot[r] = _mm256_fmadd_ps(q, xj, dot[r]);
                    }
                }
            }
            #pragma GCC unroll 16
            for (int r = 0; r < Rows; ++r) {
                const int64_t index = int64_t(first + r) * groups + g;
                acc[r] = _mm256_fmadd_ps(_mm256_set1_ps(groupValue(m.scaleType, m.scales, index)), dot[r], acc[r]);
                biasTerm[r] += groupValue(m.scaleType, m.biases, index) * sums[g];
            }
        }
        #pragma GCC unroll 16
        for (int r = 0; r < Rows; ++r) y[first + r] = horizontalSum(acc[r]) + biasTerm[r];
    }
}

struct Avx2 {
    using Vector = __m256;
    static constexpr int kTileVectors = 2;  // inputs of a tile, in vectors
    static constexpr int kLanes = 8;
    static Vector load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vector v) { _mm256_storeu_ps(p, v); }
    static Vector broadcast(const float* p) { return _mm256_broadcast_ss(p); }
    static Vector fma(Vector a, Vector b, Vector c) { return _mm256_fmadd_ps(a, b, c); }
    static void dequantize64(const uint8_t* words, float scale, float bias, float* out) {
        __m256 q[8];
        unpack(words, q);
        const __m256 s = _mm256_set1_ps(scale), b = _mm256_set1_ps(bias);
        #pragma GCC unroll 16
        for (int j = 0; j < 8; ++j) _mm256_storeu_ps(out + 8 * j, _mm256_fmadd_ps(q[j], s, b));
    }
    template <int Rows>
    static void dot(const QuantizedMatrix& m, const Prepared& p, float* y, int begin, int end) {
        rowsDot<Rows>(m, p, y, begin, end);
    }
};

}  // namespace

void rowsAvx2(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    rowsVector<Avx2, 4>(m, p, batch, y, stride, begin, end);
}

}  // namespace QuantizedKernels

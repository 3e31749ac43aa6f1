// Built with -mavx512f -mavx512bw -mavx512vl -mavx512dq -mavx2 -mfma -mf16c; only called after
// the processor was checked for all of them.
#include <immintrin.h>

#include "LocalModel/QuantizedMatrix.h"
#include "LocalModel/QuantizedTiles.h"

namespace QuantizedKernels {

namespace {

// A block of eight packed words held twice in one register: the lower copy gives nibble j of
// each word, the upper copy nibble j + 4, for the shift j of the block's four.
inline __m512i shiftsFor(int j) {
    return _mm512_set_epi32(4 * j + 16, 4 * j + 16, 4 * j + 16, 4 * j + 16, 4 * j + 16, 4 * j + 16, 4 * j + 16,
                            4 * j + 16, 4 * j, 4 * j, 4 * j, 4 * j, 4 * j, 4 * j, 4 * j, 4 * j);
}

inline __m512i wordsTwice(const uint8_t* words) {
    return _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)));
}

// The sixteen values of a group, q × scale + bias for q = 0 … 15: a permutation looks a
// weight up from its nibble, and it reads only the lowest four bits of each lane.
inline __m512 groupTable(float scale, float bias) {
    const __m512 steps = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_fmadd_ps(steps, _mm512_set1_ps(scale), _mm512_set1_ps(bias));
}


// One input: `Rows` rows side by side, so that each load of the input serves them all and the
// rows' sums are independent chains.
template <int Rows>
void rowsDot(const QuantizedMatrix& m, const Prepared& p, float* y, int begin, int end) {
    const float* x = p.permuted.data();
    const int64_t bytesPerRow = m.cols / 2;
    const int groups = m.cols / m.groupSize;
    const int blocksPerGroup = m.groupSize / 64;
    __m512i shifts[4];
    #pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) shifts[j] = shiftsFor(j);
    for (int first = begin; first + Rows <= end; first += Rows) {
        __m512 even[Rows], odd[Rows];
        #pragma GCC unroll 16
        for (int r = 0; r < Rows; ++r) even[r] = odd[r] = _mm512_setzero_ps();
        for (int g = 0; g < groups; ++g) {
            __m512 table[Rows];
            #pragma GCC unroll 16
            for (int r = 0; r < Rows; ++r) {
                const int64_t index = int64_t(first + r) * groups + g;
                table[r] = groupTable(groupValue(m.scaleType, m.scales, index), groupValue(m.scaleType, m.biases, index));
            }
            for (int block = 0; block < blocksPerGroup; ++block) {
                const int64_t at = int64_t(g) * m.groupSize + block * 64;
                const __m512 x0 = _mm512_loadu_ps(x + at), x1 = _mm512_loadu_ps(x + at + 16);
                const __m512 x2 = _mm512_loadu_ps(x + at + 32), x3 = _mm512_loadu_ps(x + at + 48);
                #pragma GCC unroll 16
                for (int r = 0; r < Rows; ++r) {
                    const __m512i w = wordsTwice(m.packed + int64_t(first + r) * bytesPerRow + at / 2);
                    even[r] = _mm512_fmadd_ps(_mm512_permutexvar_ps(_mm512_srlv_epi32(w, shifts[0]), table[r]), x0, even[r]);
                    odd[r] = _mm512_fmadd_ps(_mm512_permutexvar_ps(_mm512_srlv_epi32(w, shifts[1]), table[r]), x1, odd[r]);
                    even[r] = _mm512_fmadd_ps(_mm512_permutexvar_ps(_mm512_srlv_epi32(w, shifts[2]), table[r]), x2, even[r]);
                    odd[r] = _mm512_fmadd_ps(_mm512_permutexvar_ps(_mm512_srlv_epi32(w, shifts[3]), table[r]), x3, odd[r]);
                }
            }
        }
        #pragma GCC unroll 16
        for (int r = 0; r < Rows; ++r) y[first + r] = _mm512_reduce_add_ps(_mm512_add_ps(even[r], odd[r]));
    }
}

struct Avx512 {
    using Vector = __m512;
    static constexpr int kTileVectors = 3;  // inputs of a tile, in vectors
    static constexpr int kLanes = 16;
    static Vector load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, Vector v) { _mm512_storeu_ps(p, v); }
    static Vector broadcast(const float* p) { return _mm512_set1_ps(*p); }
    static Vector fma(Vector a, Vector b, Vector c) { return _mm512_fmadd_ps(a, b, c); }
    static void dequantize64(const uint8_t* words, float scale, float bias, float* out) {
        const __m512i w = wordsTwice(words);
        const __m512 table = groupTable(scale, bias);
        #pragma GCC unroll 16
        for (int j = 0; j < 4; ++j)
            _mm512_storeu_ps(out + 16 * j, _mm512_permutexvar_ps(_mm512_srlv_epi32(w, shiftsFor(j)), table));
    }
    template <int Rows>
    static void dot(const QuantizedMatrix& m, const Prepared& p, float* y, int begin, int end) {
        rowsDot<Rows>(m, p, y, begin, end);
    }
};

}  // namespace

void rowsAvx512(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    rowsVector<Avx512, 8>(m, p, batch, y, stride, begin, end);
}

}  // namespace QuantizedKernels

#include "Clipboard/ClipVectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace ClipVectorMath {

ClipVector normalized(const ClipVector& vector) {
    if (vector.empty()) return vector;
    float sum = 0;
    for (const float x : vector) sum += x * x;
    if (!(sum > 0)) return vector;
    const float length = std::sqrt(sum);
    ClipVector out(vector.size());
    for (size_t i = 0; i < vector.size(); ++i) out[i] = vector[i] / length;
    return out;
}

std::optional<ClipVector> meanOf(const std::vector<const ClipVector*>& vectors) {
    if (vectors.empty()) return std::nullopt;
    const size_t dimension = vectors.front()->size();
    ClipVector sum(dimension, 0.0f);
    float* out = sum.data();
    int added = 0;
    for (const ClipVector* v : vectors) {
        if (v->size() != dimension) continue;
        const float* in = v->data();
        size_t i = 0;
#ifdef __SSE2__
        // Element by element, as below: four elements per step change no sum.
        for (; i + 4 <= dimension; i += 4) _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_loadu_ps(in + i)));
#endif
        for (; i < dimension; ++i) out[i] += in[i];
        ++added;
    }
    for (float& x : sum) x /= float(added);
    return sum;
}

std::optional<ClipVector> mean(const std::vector<ClipVector>& vectors) {
    std::vector<const ClipVector*> pointers;
    pointers.reserve(vectors.size());
    for (const ClipVector& v : vectors) pointers.push_back(&v);
    return meanOf(pointers);
}

ClipVector centered(const ClipVector& vector, const ClipVector& mean) {
    if (vector.size() != mean.size()) return normalized(vector);
    ClipVector difference(vector.size());
    for (size_t i = 0; i < vector.size(); ++i) difference[i] = vector[i] - mean[i];
    return normalized(difference);
}

float dot(const ClipVector& a, const ClipVector& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

float centeredDot(const ClipVector& a, const ClipVector& vector, const ClipVector& mean) {
    if (vector.size() != mean.size() || vector.empty()) return dot(a, centered(vector, mean));
    thread_local ClipVector difference;
    difference.resize(vector.size());
    float squares = 0;
    for (size_t i = 0; i < vector.size(); ++i) {
        difference[i] = vector[i] - mean[i];
        squares += difference[i] * difference[i];
    }
    if (!(squares > 0)) return dot(a, difference);  // normalized leaves it as it is
    if (a.size() != difference.size()) return 0;
    const float length = std::sqrt(squares);
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * (difference[i] / length);
    return sum;
}

std::vector<float> centeredDots(const ClipVector& a, const std::vector<const ClipVector*>& vectors,
                                const ClipVector& mean) {
    std::vector<float> out(vectors.size());
    size_t k = 0;
#ifdef __SSE2__
    // Sixteen vectors side by side, one in each SSE lane: every lane runs exactly the
    // single-vector steps in the same order, so every result is the same float, and the
    // independent chains hide each other's latency.
    constexpr size_t kGroups = 4;
    constexpr size_t kBatch = 4 * kGroups;
    const size_t n = mean.size();
    const auto usual = [&](const ClipVector* v) { return v->size() == n && n > 0 && a.size() == n; };
    thread_local std::vector<float> scratch;
    scratch.resize(kBatch * n);
    float* const differences = scratch.data();  // element i of group g's four lanes at (i * kGroups + g) * 4
    const float* m = mean.data();
    while (k + kBatch <= vectors.size()) {
        if (!std::all_of(vectors.begin() + std::ptrdiff_t(k), vectors.begin() + std::ptrdiff_t(k + kBatch), usual)) {
            out[k] = centeredDot(a, *vectors[k], mean);
            ++k;
            continue;
        }
        __m128 squares[kGroups];
        for (size_t g = 0; g < kGroups; ++g) squares[g] = _mm_setzero_ps();
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128 mi[4] = {_mm_set1_ps(m[i]), _mm_set1_ps(m[i + 1]), _mm_set1_ps(m[i + 2]), _mm_set1_ps(m[i + 3])};
            for (size_t g = 0; g < kGroups; ++g) {
                const ClipVector* const* v = &vectors[k + 4 * g];
                // Rows of four vectors' elements i..i+3, turned so that each register holds one element.
                __m128 r0 = _mm_loadu_ps((*v[0]).data() + i), r1 = _mm_loadu_ps((*v[1]).data() + i);
                __m128 r2 = _mm_loadu_ps((*v[2]).data() + i), r3 = _mm_loadu_ps((*v[3]).data() + i);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                const __m128 e[4] = {r0, r1, r2, r3};
                for (size_t t = 0; t < 4; ++t) {
                    const __m128 d = _mm_sub_ps(e[t], mi[t]);
                    _mm_storeu_ps(differences + ((i + t) * kGroups + g) * 4, d);
                    squares[g] = _mm_add_ps(squares[g], _mm_mul_ps(d, d));
                }
            }
        }
        for (; i < n; ++i) {
            const __m128 mi = _mm_set1_ps(m[i]);
            for (size_t g = 0; g < kGroups; ++g) {
                const ClipVector* const* v = &vectors[k + 4 * g];
                const __m128 e = _mm_setr_ps((*v[0])[i], (*v[1])[i], (*v[2])[i], (*v[3])[i]);
                const __m128 d = _mm_sub_ps(e, mi);
                _mm_storeu_ps(differences + (i * kGroups + g) * 4, d);
                squares[g] = _mm_add_ps(squares[g], _mm_mul_ps(d, d));
            }
        }
        __m128 length[kGroups], sum[kGroups];
        for (size_t g = 0; g < kGroups; ++g) {
            // A lane whose squares are not positive takes the single-vector road below.
            const __m128 positive = _mm_cmpgt_ps(squares[g], _mm_setzero_ps());
            length[g] = _mm_or_ps(_mm_and_ps(positive, _mm_sqrt_ps(squares[g])), _mm_andnot_ps(positive, _mm_set1_ps(1.0f)));
            sum[g] = _mm_setzero_ps();
        }
        const float* q = a.data();
        for (i = 0; i < n; ++i) {
            const __m128 qi = _mm_set1_ps(q[i]);
            for (size_t g = 0; g < kGroups; ++g)
                sum[g] = _mm_add_ps(sum[g], _mm_mul_ps(qi, _mm_div_ps(_mm_loadu_ps(differences + (i * kGroups + g) * 4), length[g])));
        }
        for (size_t g = 0; g < kGroups; ++g) {
            alignas(16) float s[4], sq[4];
            _mm_store_ps(s, sum[g]);
            _mm_store_ps(sq, squares[g]);
            for (size_t l = 0; l < 4; ++l) {
                const size_t at = k + 4 * g + l;
                out[at] = sq[l] > 0 ? s[l] : centeredDot(a, *vectors[at], mean);
            }
        }
        k += kBatch;
    }
#endif
    for (; k < vectors.size(); ++k) out[k] = centeredDot(a, *vectors[k], mean);
    return out;
}

}  // namespace ClipVectorMath

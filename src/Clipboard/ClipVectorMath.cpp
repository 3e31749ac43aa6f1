#include "Clipboard/ClipVectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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
    int added = 0;
    for (const ClipVector* v : vectors) {
        if (v->size() != dimension) continue;
        for (size_t i = 0; i < dimension; ++i) sum[i] += (*v)[i];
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
    constexpr size_t kLanes = 4;
    std::vector<float> out(vectors.size());
    const size_t n = mean.size();
    const auto usual = [&](const ClipVector* v) { return v->size() == n && n > 0 && a.size() == n; };
    thread_local std::vector<float> scratch;
    scratch.resize(kLanes * n);
    size_t k = 0;
    while (k < vectors.size()) {
        if (k + kLanes > vectors.size() ||
            !std::all_of(vectors.begin() + std::ptrdiff_t(k), vectors.begin() + std::ptrdiff_t(k + kLanes), usual)) {
            out[k] = centeredDot(a, *vectors[k], mean);
            ++k;
            continue;
        }
        // Four independent chains of the single-vector steps, so their latencies overlap.
        const float* v[kLanes];
        float* d[kLanes];
        float squares[kLanes] = {0, 0, 0, 0};
        for (size_t l = 0; l < kLanes; ++l) {
            v[l] = vectors[k + l]->data();
            d[l] = scratch.data() + l * n;
        }
        for (size_t i = 0; i < n; ++i)
            for (size_t l = 0; l < kLanes; ++l) {
                d[l][i] = v[l][i] - mean[i];
                squares[l] += d[l][i] * d[l][i];
            }
        float length[kLanes], sum[kLanes] = {0, 0, 0, 0};
        for (size_t l = 0; l < kLanes; ++l) length[l] = squares[l] > 0 ? std::sqrt(squares[l]) : 1.0f;
        for (size_t i = 0; i < n; ++i)
            for (size_t l = 0; l < kLanes; ++l) sum[l] += a[i] * (d[l][i] / length[l]);
        for (size_t l = 0; l < kLanes; ++l)
            out[k + l] = squares[l] > 0 ? sum[l] : centeredDot(a, *vectors[k + l], mean);
        k += kLanes;
    }
    return out;
}

}  // namespace ClipVectorMath

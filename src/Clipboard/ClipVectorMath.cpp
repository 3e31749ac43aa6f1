#include "Clipboard/ClipVectorMath.h"

#include <cmath>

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

std::optional<ClipVector> mean(const std::vector<ClipVector>& vectors) {
    if (vectors.empty()) return std::nullopt;
    const size_t dimension = vectors.front().size();
    ClipVector sum(dimension, 0.0f);
    int added = 0;
    for (const auto& v : vectors) {
        if (v.size() != dimension) continue;
        for (size_t i = 0; i < dimension; ++i) sum[i] += v[i];
        ++added;
    }
    for (float& x : sum) x /= float(added);
    return sum;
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

}  // namespace ClipVectorMath

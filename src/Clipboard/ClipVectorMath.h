#pragma once

#include <optional>
#include <vector>

// A sentence vector: single-precision floats; every sum, square, root and dot product on
// one is done in single precision.
using ClipVector = std::vector<float>;

// Vector functions of the meaning search. Pure and safe to call from any thread.
namespace ClipVectorMath {

// Scaled to unit length; unchanged when empty or when its squares sum to nothing (or NaN).
ClipVector normalized(const ClipVector& vector);
// The element-wise mean of the vectors as long as the first; absent for an empty list.
std::optional<ClipVector> mean(const std::vector<ClipVector>& vectors);
// The vector minus the mean, normalised; just normalised when the lengths differ.
ClipVector centered(const ClipVector& vector, const ClipVector& mean);
// The dot product when both have the same, non-zero length; 0 otherwise.
float dot(const ClipVector& a, const ClipVector& b);

}  // namespace ClipVectorMath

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
// The same mean over vectors held elsewhere, without copying them.
std::optional<ClipVector> meanOf(const std::vector<const ClipVector*>& vectors);
// The dot product when both have the same, non-zero length; 0 otherwise.
float dot(const ClipVector& a, const ClipVector& b);
// dot(a, centered(vector, mean)), with the same single-precision steps, without building the
// centred vector.
float centeredDot(const ClipVector& a, const ClipVector& vector, const ClipVector& mean);
// centeredDot for each of `vectors`, several at a time side by side (each with its own steps in
// the same order, so every result is the same float).
std::vector<float> centeredDots(const ClipVector& a, const std::vector<const ClipVector*>& vectors,
                                const ClipVector& mean);

}  // namespace ClipVectorMath

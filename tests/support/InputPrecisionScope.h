#pragma once

#include "LocalModel/QuantizedMatrix.h"

// The kernels' inputs in the given precision until the end of the scope, then in one byte
// again. Tests that compare with the numpy reference to float rounding run on the exact
// inputs; those of the one-byte path judge it by its own bounds.
struct InputPrecisionScope {
    explicit InputPrecisionScope(QuantizedKernels::InputPrecision inputs) { QuantizedKernels::setInputPrecision(inputs); }
    ~InputPrecisionScope() { QuantizedKernels::setInputPrecision(QuantizedKernels::InputPrecision::OneByte); }
    InputPrecisionScope(const InputPrecisionScope&) = delete;
    InputPrecisionScope& operator=(const InputPrecisionScope&) = delete;
};

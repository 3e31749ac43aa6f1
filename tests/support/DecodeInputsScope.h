#pragma once

#include "LocalModel/QuantizedMatrix.h"

// Decode's inputs in the given form until the end of the scope, then in one byte again.
// Tests that compare with the numpy reference to float rounding run on three bytes; those of
// the one-byte path judge it by its own bounds.
struct DecodeInputsScope {
    explicit DecodeInputsScope(QuantizedKernels::DecodeInputs inputs) { QuantizedKernels::setDecodeInputs(inputs); }
    ~DecodeInputsScope() { QuantizedKernels::setDecodeInputs(QuantizedKernels::DecodeInputs::OneByte); }
    DecodeInputsScope(const DecodeInputsScope&) = delete;
    DecodeInputsScope& operator=(const DecodeInputsScope&) = delete;
};

#pragma once

#include "LocalModel/SafetensorsFile.h"

#include <cstdint>
#include <vector>

class RowParallel;

// A weight matrix in 4-bit group-quantised form, read in place from the mapped file:
// each row packs eight 4-bit values per 32-bit word (lowest bits first), and every group of
// `groupSize` inputs has a scale and a bias (value = q × scale + bias).
struct QuantizedMatrix {
    const uint8_t* packed = nullptr;
    const uint8_t* scales = nullptr;
    const uint8_t* biases = nullptr;
    TensorType scaleType = TensorType::F32;
    int rows = 0;
    int cols = 0;
    int groupSize = 0;

    // y[b × rows + r] = row r · x[b × cols …] for each of `batch` inputs.
    void multiply(const float* x, int batch, float* y, RowParallel& pool) const;
    // One row in floats (an embedding lookup).
    void dequantizeRow(int row, float* out) const;

    float scaleAt(int64_t index) const;
    float biasAt(int64_t index) const;
};

// Several matrices over the same input, multiplied in one pass of the pool (the query, key
// and value projections; the gate and up projections).
void multiplyAll(const std::vector<const QuantizedMatrix*>& matrices, const float* x, int batch,
                 const std::vector<float*>& outputs, RowParallel& pool);

float halfToFloat(uint16_t half);
float bfloatToFloat(uint16_t value);
float readFloat(TensorType type, const uint8_t* data, int64_t index);

namespace QuantizedKernels {
// The input prepared once per multiplication: sums of x per group for the bias term, and a
// copy with each block of 64 inputs transposed 8 × 8 so that one shift of eight packed words
// lines up with eight consecutive floats.
struct Prepared {
    std::vector<float> groupSums;  // batch × (cols / groupSize)
    std::vector<float> permuted;   // batch × cols, only for the vector kernel
};
void prepare(const float* x, int batch, int cols, int groupSize, bool permute, Prepared& out);
// Rows [begin, end) of `m` for all inputs; y has `stride` floats between inputs.
void rowsPortable(const QuantizedMatrix& m, const float* x, const Prepared& p, int batch, float* y, int64_t stride,
                  int begin, int end);
void rowsAvx2(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end);
bool avx2Available();
// Tests force the portable kernel to compare the two.
void setVectorKernelAllowed(bool allowed);
bool vectorKernelUsable(const QuantizedMatrix& m);
}  // namespace QuantizedKernels

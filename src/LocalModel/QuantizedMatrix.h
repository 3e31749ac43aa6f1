#pragma once

#include "LocalModel/SafetensorsFile.h"

#include <cstdint>
#include <initializer_list>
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
void multiplyAll(std::initializer_list<const QuantizedMatrix*> matrices, const float* x, int batch,
                 std::initializer_list<float*> outputs, RowParallel& pool);

float halfToFloat(uint16_t half);
float bfloatToFloat(uint16_t value);
float readFloat(TensorType type, const uint8_t* data, int64_t index);

namespace QuantizedKernels {
// The widest code the processor and the matrix allow, chosen at run time.
enum class Kernel { Portable, Avx2, Avx512 };

// The input prepared once per multiplication. One input (decode) keeps its natural rows,
// reordered inside each block of 64 so that the shifts of the packed words line up with
// consecutive floats; several inputs (prefill) are transposed into tiles of `tileInputs`
// inputs side by side, in the same order, so that one weight multiplies a whole tile.
struct Prepared {
    Kernel kernel = Kernel::Portable;
    std::vector<float> groupSums;  // batch × (cols / groupSize), for the bias term
    std::vector<float> permuted;   // cols, one input only
    std::vector<float> tiles;      // tiles × cols × tileInputs
    int tileInputs = 0;
    int chunk = 0;                 // inputs of a row dequantized at once
};
void prepare(const float* x, int batch, int cols, int groupSize, Kernel kernel, Prepared& out, RowParallel& pool);
// Where input k of a block of 64 sits in the prepared order of `kernel`.
int blockPosition(Kernel kernel, int k);
// Rows [begin, end) of `m` for all inputs; y has `stride` floats between inputs.
void rowsPortable(const QuantizedMatrix& m, const float* x, const Prepared& p, int batch, float* y, int64_t stride,
                  int begin, int end);
void rowsAvx2(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end);
void rowsAvx512(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end);
bool avx2Available();
bool avx512Available();
// Tests force a narrower kernel to compare the kernels with each other.
void setWidestKernel(Kernel widest);
void setVectorKernelAllowed(bool allowed);
Kernel kernelFor(const QuantizedMatrix& m);
}  // namespace QuantizedKernels

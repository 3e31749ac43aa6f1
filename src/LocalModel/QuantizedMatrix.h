#pragma once

#include "LocalModel/RowParallel.h"
#include "LocalModel/SafetensorsFile.h"
#include "LocalModel/WeightPages.h"

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

// A weight matrix in 4-bit group-quantised form (value = q × scale + bias for every group of
// `groupSize` inputs), repacked once at load from the file's layout into tiles of 16 rows.
// A tile is a run of blocks of `blockCols` inputs; a block holds, one after the other:
//  - blockCols / 8 chunks of 64 bytes: chunk j has one 32-bit word per row of the tile (row i at
//    byte 4i), and a word's byte t holds input 8j + t in its low nibble and 8j + t + 4 in its
//    high one, so a word's low nibbles are four consecutive inputs and its high nibbles the next
//    four;
//  - the 16 rows' scales, then their 16 biases, in the file's type.
// A thread that takes a range of tiles reads one contiguous stream, and the vector kernels find
// the same input of 16 rows in one register. Rows past the matrix's end are zero.
struct QuantizedMatrix {
    static constexpr int kTileRows = 16;

    TensorType scaleType = TensorType::F32;
    int rows = 0;
    int cols = 0;
    int groupSize = 0;
    int blockCols = 0;  // 64 when the groups allow it, else the group size

    // Packs a matrix given in the file's layout: eight 4-bit values per 32-bit word, lowest bits
    // first, and one scale and bias per group of each row.
    static QuantizedMatrix repack(const uint8_t* packed, const uint8_t* scales, const uint8_t* biases,
                                  TensorType scaleType, int rows, int cols, int groupSize);

    // y[b × rows + r] = row r · x[b × cols …] for each of `batch` inputs.
    void multiply(const float* x, int batch, float* y, RowParallel& pool) const;
    // One row in floats (an embedding lookup).
    void dequantizeRow(int row, float* out) const;

    int tiles() const { return (rows + kTileRows - 1) / kTileRows; }
    int blocksPerRow() const { return cols / blockCols; }
    int scaleBytes() const { return scaleType == TensorType::F32 ? 4 : 2; }
    int64_t blockBytes() const { return int64_t(blockCols) / 8 * 64 + 2 * kTileRows * scaleBytes(); }
    int64_t tileBytes() const { return blockBytes() * blocksPerRow(); }
    const uint8_t* block(int tile, int block) const { return m_pages.data() + tile * tileBytes() + block * blockBytes(); }
    // Bytes held in memory.
    int64_t bytes() const { return tileBytes() * tiles(); }

private:
    WeightPages m_pages;
};

// Several matrices over the same input, multiplied in one pass of the pool (the query, key
// and value projections; the gate and up projections).
void multiplyAll(std::initializer_list<const QuantizedMatrix*> matrices, const float* x, int batch,
                 std::initializer_list<float*> outputs, RowParallel& pool);
// Two matrices of the same shape over the same input (the gate and up projections), a tile of
// each in the same piece; `rowsDone(first, last)` runs in that piece once rows [first, last)
// of both are there, for every input, so what follows them needs no pass of its own.
void multiplyPaired(const QuantizedMatrix& a, const QuantizedMatrix& b, const float* x, int batch, float* outA,
                    float* outB, RowParallel::Work rowsDone, RowParallel& pool);

float halfToFloat(uint16_t half);
float bfloatToFloat(uint16_t value);
float readFloat(TensorType type, const uint8_t* data, int64_t index);

namespace QuantizedKernels {
// The widest code the processor and the matrix allow, chosen at run time.
enum class Kernel { Portable, Avx2, Avx512 };

// How the inputs meet the weights on the vector kernels.
//  - OneByte: each block of 64 inputs as signed bytes with one scale, x ≈ d × n, |n| ≤ 127, as
//    the fast CPU engines do; the biases meet the block sums of those very bytes, d × Σn, so a
//    product is exactly that of the dequantized weights with the rounded input. Decode on both
//    widths, and prefill on the 256-bit one; the 512-bit prefill keeps three bytes.
//  - Exact: within float rounding of the float product: one input in three bytes (below), and
//    several in three bytes (512-bit) or in floats (256-bit). The decoder's every other step is
//    checked against the numpy reference on it.
enum class InputPrecision { OneByte, Exact };

// The input prepared once per multiplication.
//  - In one byte (above): `parts` holds each input's `cols` bytes, `partStride` = cols apart.
//  - Otherwise one input on a vector kernel, and several on the 512-bit one: each block of 64
//    inputs as integers of 24 bits, x ≈ d × n, with d the block's largest magnitude over 2^23 and
//    n split into three signed bytes n = 65536 n2 + 256 n1 + n0 (one array of `cols` bytes each,
//    `partStride` apart, input after input), so the kernels multiply bytes by nibbles. The
//    block's exact sum of x carries the biases there.
//  - The portable kernel: the inputs as they are, with the block sums.
//  - Several exact inputs on the 256-bit kernel: transposed into tiles of `tileInputs` inputs
//    side by side, so that one weight multiplies a whole tile.
struct Prepared {
    Kernel kernel = Kernel::Portable;
    bool oneByte = false;            // `parts` holds each input's bytes n
    std::vector<float> blockSums;    // batch × (cols / blockCols)
    std::vector<int8_t> parts;       // one byte: batch × partStride, n; three: batch × 3 × partStride, n0, n1, n2
    int partStride = 0;
    std::vector<float> blockScales;  // batch × (cols / 64): d of each block
    std::vector<float> tiles;        // tiles × cols × tileInputs
    int tileInputs = 0;
    int chunk = 0;                   // inputs of a row dequantized at once
};
// The largest magnitude of n = 65536 n2 + 256 n1 + n0 with three signed bytes.
constexpr float kLargestInteger = 127.0f * 65536 + 127.0f * 256 + 127.0f;
void prepare(const float* x, int batch, int cols, int blockCols, Kernel kernel, Prepared& out, RowParallel& pool);
// One input in the vector kernels' three bytes, blocks of 64: three parts `partStride` apart,
// and per block its scale and sum.
void quantizeAvx2(const float* x, int cols, int partStride, int8_t* parts, float* scales, float* sums);
// One input in one signed byte per value, blocks of 64: per block d = its largest magnitude / 127
// and n = x / d rounded to the nearest integer (ties to even), so |x − d n| ≤ d / 2; its sum is
// d × Σn. A block with a NaN or an infinity has a NaN scale and sum (and bytes 0), so the
// outputs it reaches are NaN, as the float product's would be.
void quantizeOneByte(const float* x, int cols, int8_t* bytes, float* scales, float* sums);
// The prefill kernels' sums, tile × input × row for tiles [begin, end), to y[input × stride + row].
void copyTileSums(const QuantizedMatrix& m, const float* sums, int batch, float* y, int64_t stride, int begin, int end);
void tilesPortable(const QuantizedMatrix& m, const float* x, const Prepared& p, int batch, float* y, int64_t stride,
                   int begin, int end);
void tilesAvx2(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end);
void tilesAvx512(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end);
bool avx2Available();
bool avx512Available();
// Tests force a narrower kernel to compare the kernels with each other.
void setWidestKernel(Kernel widest);
void setVectorKernelAllowed(bool allowed);
// The inputs in one byte (the default) or exact; tests and the bench pair the two.
void setInputPrecision(InputPrecision inputs);
InputPrecision inputPrecision();
Kernel kernelFor(const QuantizedMatrix& m);
}  // namespace QuantizedKernels

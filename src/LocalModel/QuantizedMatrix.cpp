#include "LocalModel/QuantizedMatrix.h"

#include "LocalModel/RowParallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
std::atomic<QuantizedKernels::Kernel> g_widest{QuantizedKernels::Kernel::Avx512};
std::atomic<QuantizedKernels::InputPrecision> g_inputPrecision{QuantizedKernels::InputPrecision::OneByte};

// Below this many weights a multiplication is cheaper on the calling thread alone.
constexpr int64_t kParallelWeights = 1 << 16;

uint32_t wordAt(const uint8_t* packed, int64_t index) {
    uint32_t word;
    std::memcpy(&word, packed + index * 4, 4);
    return word;
}
}  // namespace

float halfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ff;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3ff;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 0x1f) {
        bits = sign | 0x7f800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

float bfloatToFloat(uint16_t value) {
    const uint32_t bits = uint32_t(value) << 16;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

float readFloat(TensorType type, const uint8_t* data, int64_t index) {
    switch (type) {
    case TensorType::F32: {
        float out;
        std::memcpy(&out, data + index * 4, 4);
        return out;
    }
    case TensorType::F16:
    case TensorType::BF16: {
        uint16_t half;
        std::memcpy(&half, data + index * 2, 2);
        return type == TensorType::F16 ? halfToFloat(half) : bfloatToFloat(half);
    }
    case TensorType::U32: break;
    }
    return 0.0f;
}

namespace {

// Value c (0 … 7) of chunk j of row `lane` in a repacked block.
int nibbleAt(const uint8_t* block, int j, int lane, int c) {
    const uint8_t byte = block[j * 64 + lane * 4 + c % 4];
    return c < 4 ? byte & 0xf : byte >> 4;
}

}  // namespace

QuantizedMatrix QuantizedMatrix::repack(const uint8_t* packed, const uint8_t* scales, const uint8_t* biases,
                                        TensorType scaleType, int rows, int cols, int groupSize) {
    QuantizedMatrix m;
    m.scaleType = scaleType;
    m.rows = rows;
    m.cols = cols;
    m.groupSize = groupSize;
    m.blockCols = groupSize % 64 == 0 ? 64 : groupSize;
    // Fresh pages, so the rows past the end of the last tile are zeros.
    m.m_pages = WeightPages(size_t(m.bytes()));
    const int64_t wordsPerRow = cols / 8;
    const int groups = cols / groupSize, chunks = m.blockCols / 8, width = m.scaleBytes();
    // Nibbles 0 … 3 of a 16-bit half, one to the low nibble of each byte.
    auto spread = [](uint32_t v) { return (v & 0xf) | ((v & 0xf0) << 4) | ((v & 0xf00) << 8) | ((v & 0xf000) << 12); };
    for (int tile = 0; tile < m.tiles(); ++tile)
        for (int b = 0; b < m.blocksPerRow(); ++b) {
            uint8_t* to = m.m_pages.data() + tile * m.tileBytes() + b * m.blockBytes();
            for (int lane = 0; lane < kTileRows && tile * kTileRows + lane < rows; ++lane) {
                const int64_t row = int64_t(tile) * kTileRows + lane;
                for (int j = 0; j < chunks; ++j) {
                    const uint32_t word = wordAt(packed, row * wordsPerRow + b * chunks + j);
                    const uint32_t repacked = spread(word & 0xffff) | (spread(word >> 16) << 4);
                    std::memcpy(to + j * 64 + lane * 4, &repacked, 4);
                }
                const int64_t group = row * groups + int64_t(b) * m.blockCols / groupSize;
                std::memcpy(to + chunks * 64 + lane * width, scales + group * width, size_t(width));
                std::memcpy(to + chunks * 64 + (kTileRows + lane) * width, biases + group * width, size_t(width));
            }
        }
    return m;
}

void QuantizedMatrix::dequantizeRow(int row, float* out) const {
    const int tile = row / kTileRows, lane = row % kTileRows, chunks = blockCols / 8;
    for (int b = 0; b < blocksPerRow(); ++b) {
        const uint8_t* at = block(tile, b);
        const float scale = readFloat(scaleType, at + chunks * 64, lane);
        const float bias = readFloat(scaleType, at + chunks * 64, kTileRows + lane);
        for (int j = 0; j < chunks; ++j)
            for (int c = 0; c < 8; ++c) out[b * blockCols + j * 8 + c] = float(nibbleAt(at, j, lane, c)) * scale + bias;
    }
}

namespace QuantizedKernels {

void setWidestKernel(Kernel widest) { g_widest = widest; }
void setVectorKernelAllowed(bool allowed) { g_widest = allowed ? Kernel::Avx512 : Kernel::Portable; }
void setInputPrecision(InputPrecision inputs) { g_inputPrecision = inputs; }
InputPrecision inputPrecision() { return g_inputPrecision; }

// Checked here, in a file built for any x86-64, so the check itself runs everywhere.
bool avx2Available() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                                  __builtin_cpu_supports("f16c");
    return available;
}

// The 512-bit kernels multiply bytes with the VNNI dot product; a processor without it takes
// the 256-bit ones.
bool avx512Available() {
    static const bool available = avx2Available() && __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                  __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vnni");
    return available;
}

Kernel kernelFor(const QuantizedMatrix& m) {
    if (m.blockCols != 64) return Kernel::Portable;
    const Kernel widest = g_widest;
    if (widest == Kernel::Avx512 && avx512Available()) return Kernel::Avx512;
    if (widest != Kernel::Portable && avx2Available()) return Kernel::Avx2;
    return Kernel::Portable;
}

namespace {
// `quantize(input)` for every input, on the pool when they are worth it.
template <class F>
void eachInput(int batch, int cols, RowParallel& pool, const F& quantize) {
    auto range = [&](int64_t first, int64_t last) {
        for (int64_t b = first; b < last; ++b) quantize(b);
    };
    if (int64_t(batch) * cols < kParallelWeights)
        range(0, batch);
    else
        pool.run(batch, 1, range);
}
}  // namespace

void prepare(const float* x, int batch, int cols, int blockCols, Kernel kernel, Prepared& out, RowParallel& pool) {
    out.kernel = kernel;
    const int blocks = cols / blockCols;
    // One input on either width, several on the 256-bit one (the 512-bit prefill keeps three).
    out.oneByte = kernel != Kernel::Portable && g_inputPrecision == InputPrecision::OneByte &&
                  (batch == 1 || kernel == Kernel::Avx2);
    if (out.oneByte) {
        out.partStride = cols;
        out.parts.resize(size_t(batch) * cols);
        out.blockScales.resize(size_t(batch) * blocks);
        out.blockSums.resize(size_t(batch) * blocks);
        eachInput(batch, cols, pool, [&](int64_t b) {
            quantizeOneByte(x + b * cols, cols, out.parts.data() + b * cols, out.blockScales.data() + b * blocks,
                            out.blockSums.data() + b * blocks);
        });
        return;
    }
    if (kernel == Kernel::Avx512 || (kernel == Kernel::Avx2 && batch == 1)) {
        // Parts a cache line longer than a power of two, so that the parts of several inputs,
        // read side by side, do not fall into the same sets of the first-level cache.
        out.partStride = cols + 64;
        out.parts.resize(size_t(batch) * 3 * out.partStride);
        out.blockScales.resize(size_t(batch) * blocks);
        out.blockSums.resize(size_t(batch) * blocks);
        eachInput(batch, cols, pool, [&](int64_t b) {
            quantizeAvx2(x + b * cols, cols, out.partStride, out.parts.data() + b * 3 * out.partStride,
                         out.blockScales.data() + b * blocks, out.blockSums.data() + b * blocks);
        });
        return;
    }
    if (kernel == Kernel::Portable) {
        out.blockSums.assign(size_t(batch) * blocks, 0.0f);
        for (int b = 0; b < batch; ++b)
            for (int g = 0; g < blocks; ++g) {
                float sum = 0.0f;
                for (int i = 0; i < blockCols; ++i) sum += x[int64_t(b) * cols + g * blockCols + i];
                out.blockSums[size_t(b) * blocks + g] = sum;
            }
    }
    if (kernel == Kernel::Portable) return;
    // As many inputs side by side as the 256-bit kernel's tile holds in registers.
    out.tileInputs = 2 * 8;
    const int tiles = (batch + out.tileInputs - 1) / out.tileInputs;
    // One tile's chunk fits in half of a core's first-level cache.
    out.chunk = std::max(64, (24 << 10) / (out.tileInputs * int(sizeof(float))) / 64 * 64);
    out.chunk = std::min(out.chunk, cols);
    out.tiles.resize(size_t(tiles) * cols * out.tileInputs);
    const int tileInputs = out.tileInputs;
    float* to = out.tiles.data();
    // One block of 64 inputs of one tile at a time, written in order: the tile's inputs side by
    // side for each position.
    const int64_t spans = cols / 64;
    auto fill = [&](int64_t first, int64_t last) {
        for (int64_t unit = first; unit < last; ++unit) {
            const int64_t tile = unit / spans, span = (unit % spans) * 64;
            float* column = to + (tile * cols + span) * tileInputs;
            const int64_t firstInput = tile * tileInputs;
            for (int k = 0; k < 64; ++k) {
                const float* in = x + firstInput * cols + span + k;
                float* row = column + int64_t(k) * tileInputs;
                for (int i = 0; i < tileInputs; ++i) row[i] = firstInput + i < batch ? in[int64_t(i) * cols] : 0.0f;
            }
        }
    };
    const int64_t units = int64_t(tiles) * spans;
    if (units * 64 * tileInputs < kParallelWeights)
        fill(0, units);
    else
        pool.run(units, 1, fill);
}

void copyTileSums(const QuantizedMatrix& m, const float* sums, int batch, float* y, int64_t stride, int begin, int end) {
    constexpr int kTileRows = QuantizedMatrix::kTileRows;
    for (int t = 0; t < end - begin; ++t) {
        const int rows = std::min(kTileRows, m.rows - (begin + t) * kTileRows);
        for (int i = 0; i < batch; ++i)
            std::memcpy(y + i * stride + int64_t(begin + t) * kTileRows, sums + (size_t(t) * batch + i) * kTileRows,
                        size_t(rows) * sizeof(float));
    }
}

void tilesPortable(const QuantizedMatrix& m, const float* x, const Prepared& p, int batch, float* y, int64_t stride,
                   int begin, int end) {
    const int blocks = m.blocksPerRow(), chunks = m.blockCols / 8;
    for (int tile = begin; tile < end; ++tile)
        for (int lane = 0; lane < QuantizedMatrix::kTileRows; ++lane) {
            const int r = tile * QuantizedMatrix::kTileRows + lane;
            if (r >= m.rows) break;
            for (int b = 0; b < batch; ++b) {
                const float* xb = x + int64_t(b) * m.cols;
                float acc = 0.0f;
                for (int g = 0; g < blocks; ++g) {
                    const uint8_t* at = m.block(tile, g);
                    float dot = 0.0f;
                    for (int j = 0; j < chunks; ++j)
                        for (int c = 0; c < 8; ++c)
                            dot += float(nibbleAt(at, j, lane, c)) * xb[g * m.blockCols + j * 8 + c];
                    const float scale = readFloat(m.scaleType, at + chunks * 64, lane);
                    const float bias = readFloat(m.scaleType, at + chunks * 64, QuantizedMatrix::kTileRows + lane);
                    acc += scale * dot + bias * p.blockSums[size_t(b) * blocks + g];
                }
                y[b * stride + r] = acc;
            }
        }
}

}  // namespace QuantizedKernels

namespace {

// Tiles [begin, end) of `m` for the prepared input, on the kernel it was prepared for.
void multiplyTiles(QuantizedKernels::Kernel kernel, const QuantizedMatrix& m, const float* x,
                   const QuantizedKernels::Prepared& prepared, int batch, float* y, int begin, int end) {
    switch (kernel) {
    case QuantizedKernels::Kernel::Avx512: QuantizedKernels::tilesAvx512(m, prepared, batch, y, m.rows, begin, end); break;
    case QuantizedKernels::Kernel::Avx2: QuantizedKernels::tilesAvx2(m, prepared, batch, y, m.rows, begin, end); break;
    case QuantizedKernels::Kernel::Portable:
        QuantizedKernels::tilesPortable(m, x, prepared, batch, y, m.rows, begin, end);
        break;
    }
}

// The input prepared once for all the matrices, on the narrowest kernel any of them takes.
// Kept between calls, so a token allocates nothing once the first has sized it. Only the
// thread that runs the model prepares, one multiplication at a time.
QuantizedKernels::Prepared& prepareFor(std::initializer_list<const QuantizedMatrix*> matrices, const float* x, int batch,
                                       QuantizedKernels::Kernel& kernel, RowParallel& pool) {
    kernel = QuantizedKernels::Kernel::Avx512;
    for (const QuantizedMatrix* m : matrices) kernel = std::min(kernel, QuantizedKernels::kernelFor(*m));
    thread_local QuantizedKernels::Prepared kept;
    const QuantizedMatrix& first = **matrices.begin();
    QuantizedKernels::prepare(x, batch, first.cols, first.blockCols, kernel, kept, pool);
    return kept;
}

}  // namespace

void multiplyAll(std::initializer_list<const QuantizedMatrix*> matrices, const float* x, int batch,
                 std::initializer_list<float*> outputs, RowParallel& pool) {
    if (matrices.size() == 0) return;
    const QuantizedMatrix& first = **matrices.begin();
    int64_t totalTiles = 0, totalRows = 0;
    for (const QuantizedMatrix* m : matrices) {
        totalTiles += m->tiles();
        totalRows += m->rows;
    }
    QuantizedKernels::Kernel kernel;
    // The workers see the caller's, through this reference.
    QuantizedKernels::Prepared& prepared = prepareFor(matrices, x, batch, kernel, pool);

    // The tiles of all matrices side by side; a piece may span two of them.
    auto work = [&](int64_t begin, int64_t end) {
        int64_t offset = 0;
        for (size_t i = 0; i < matrices.size() && begin < end; ++i) {
            const QuantizedMatrix& m = *matrices.begin()[i];
            const int64_t from = std::max(begin, offset), to = std::min(end, offset + m.tiles());
            if (from < to) multiplyTiles(kernel, m, x, prepared, batch, outputs.begin()[i], int(from - offset), int(to - offset));
            offset += m.tiles();
        }
    };
    // Several inputs take a few tiles together, so that each part of the inputs read into a
    // core's cache serves them all.
    if (totalRows * first.cols * batch < kParallelWeights)
        work(0, totalTiles);
    else
        pool.run(totalTiles, batch > 1 ? 4 : 1, work);
}

void multiplyPaired(const QuantizedMatrix& a, const QuantizedMatrix& b, const float* x, int batch, float* outA,
                    float* outB, RowParallel::Work rowsDone, RowParallel& pool) {
    QuantizedKernels::Kernel kernel;
    QuantizedKernels::Prepared& prepared = prepareFor({&a, &b}, x, batch, kernel, pool);
    // A piece is the same tiles of both, so the thread that made a row of each goes on with it.
    auto work = [&](int64_t begin, int64_t end) {
        multiplyTiles(kernel, a, x, prepared, batch, outA, int(begin), int(end));
        multiplyTiles(kernel, b, x, prepared, batch, outB, int(begin), int(end));
        rowsDone(begin * QuantizedMatrix::kTileRows, std::min<int64_t>(end * QuantizedMatrix::kTileRows, a.rows));
    };
    if (2 * int64_t(a.rows) * a.cols * batch < kParallelWeights)
        work(0, a.tiles());
    else
        pool.run(a.tiles(), batch > 1 ? 2 : 1, work);
}

void QuantizedMatrix::multiply(const float* x, int batch, float* y, RowParallel& pool) const {
    multiplyAll({this}, x, batch, {y}, pool);
}

#include "LocalModel/QuantizedMatrix.h"

#include "LocalModel/RowParallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
std::atomic<QuantizedKernels::Kernel> g_widest{QuantizedKernels::Kernel::Avx512};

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

float QuantizedMatrix::scaleAt(int64_t index) const { return readFloat(scaleType, scales, index); }
float QuantizedMatrix::biasAt(int64_t index) const { return readFloat(scaleType, biases, index); }

void QuantizedMatrix::dequantizeRow(int row, float* out) const {
    const int64_t wordsPerRow = cols / 8;
    const int groups = cols / groupSize;
    for (int g = 0; g < groups; ++g) {
        const float scale = scaleAt(int64_t(row) * groups + g);
        const float bias = biasAt(int64_t(row) * groups + g);
        for (int i = g * groupSize; i < (g + 1) * groupSize; ++i) {
            const uint32_t word = wordAt(packed, row * wordsPerRow + i / 8);
            out[i] = float((word >> (4 * (i % 8))) & 0xf) * scale + bias;
        }
    }
}

namespace QuantizedKernels {

void setWidestKernel(Kernel widest) { g_widest = widest; }
void setVectorKernelAllowed(bool allowed) { g_widest = allowed ? Kernel::Avx512 : Kernel::Portable; }

// Checked here, in a file built for any x86-64, so the check itself runs everywhere.
bool avx2Available() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                                  __builtin_cpu_supports("f16c");
    return available;
}

bool avx512Available() {
    static const bool available = avx2Available() && __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                  __builtin_cpu_supports("avx512dq");
    return available;
}

Kernel kernelFor(const QuantizedMatrix& m) {
    if (m.groupSize % 64 != 0) return Kernel::Portable;
    const Kernel widest = g_widest;
    if (widest == Kernel::Avx512 && avx512Available()) return Kernel::Avx512;
    if (widest != Kernel::Portable && avx2Available()) return Kernel::Avx2;
    return Kernel::Portable;
}

int blockPosition(Kernel kernel, int k) {
    // The 256-bit kernel shifts eight words at once: shift j of word l is input 8l + j. The
    // 512-bit kernel holds the eight words twice and shifts the upper copy four nibbles further.
    const int word = k / 8, nibble = k % 8;
    if (kernel == Kernel::Avx512) return (nibble % 4) * 16 + word + 8 * (nibble / 4);
    return nibble * 8 + word;
}

void prepare(const float* x, int batch, int cols, int groupSize, Kernel kernel, Prepared& out, RowParallel& pool) {
    out.kernel = kernel;
    const int groups = cols / groupSize;
    if (kernel == Kernel::Portable || (kernel == Kernel::Avx2 && batch == 1)) {
        out.groupSums.assign(size_t(batch) * groups, 0.0f);
        for (int b = 0; b < batch; ++b)
            for (int g = 0; g < groups; ++g) {
                float sum = 0.0f;
                for (int i = 0; i < groupSize; ++i) sum += x[int64_t(b) * cols + g * groupSize + i];
                out.groupSums[size_t(b) * groups + g] = sum;
            }
    }
    if (kernel == Kernel::Portable) return;
    int position[64];
    for (int k = 0; k < 64; ++k) position[k] = blockPosition(kernel, k);
    if (batch == 1) {
        out.permuted.resize(size_t(cols));
        for (int block = 0; block < cols; block += 64)
            for (int k = 0; k < 64; ++k) out.permuted[size_t(block + position[k])] = x[block + k];
        return;
    }
    // As many inputs side by side as the kernel's tile holds in registers.
    out.tileInputs = kernel == Kernel::Avx512 ? 3 * 16 : 2 * 8;
    const int tiles = (batch + out.tileInputs - 1) / out.tileInputs;
    // One tile's chunk fits in half of a core's first-level cache.
    out.chunk = std::max(64, (24 << 10) / (out.tileInputs * int(sizeof(float))) / 64 * 64);
    out.chunk = std::min(out.chunk, cols);
    out.tiles.resize(size_t(tiles) * cols * out.tileInputs);
    const int tileInputs = out.tileInputs;
    float* to = out.tiles.data();
    int input[64];  // the input at each prepared position of a block
    for (int k = 0; k < 64; ++k) input[position[k]] = k;
    // One block of 64 positions of one tile at a time, written in order: the tile's inputs side
    // by side for each position.
    const int64_t blocks = cols / 64;
    auto fill = [&](int64_t first, int64_t last) {
        for (int64_t unit = first; unit < last; ++unit) {
            const int64_t tile = unit / blocks, block = (unit % blocks) * 64;
            float* column = to + (tile * cols + block) * tileInputs;
            const int64_t firstInput = tile * tileInputs;
            for (int kp = 0; kp < 64; ++kp) {
                const float* in = x + firstInput * cols + block + input[kp];
                float* row = column + int64_t(kp) * tileInputs;
                for (int i = 0; i < tileInputs; ++i) row[i] = firstInput + i < batch ? in[int64_t(i) * cols] : 0.0f;
            }
        }
    };
    const int64_t units = int64_t(tiles) * blocks;
    if (units * 64 * tileInputs < kParallelWeights)
        fill(0, units);
    else
        pool.run(units, 1, fill);
}

void rowsPortable(const QuantizedMatrix& m, const float* x, const Prepared& p, int batch, float* y, int64_t stride,
                  int begin, int end) {
    const int64_t wordsPerRow = m.cols / 8;
    const int groups = m.cols / m.groupSize;
    for (int r = begin; r < end; ++r) {
        for (int b = 0; b < batch; ++b) {
            const float* xb = x + int64_t(b) * m.cols;
            float acc = 0.0f;
            for (int g = 0; g < groups; ++g) {
                float dot = 0.0f;
                for (int w = g * m.groupSize / 8; w < (g + 1) * m.groupSize / 8; ++w) {
                    const uint32_t word = wordAt(m.packed, r * wordsPerRow + w);
                    for (int j = 0; j < 8; ++j) dot += float((word >> (4 * j)) & 0xf) * xb[w * 8 + j];
                }
                const int64_t at = int64_t(r) * groups + g;
                acc += m.scaleAt(at) * dot + m.biasAt(at) * p.groupSums[size_t(b) * groups + g];
            }
            y[b * stride + r] = acc;
        }
    }
}

}  // namespace QuantizedKernels

void multiplyAll(std::initializer_list<const QuantizedMatrix*> matrices, const float* x, int batch,
                 std::initializer_list<float*> outputs, RowParallel& pool) {
    if (matrices.size() == 0) return;
    const QuantizedMatrix& first = **matrices.begin();
    QuantizedKernels::Kernel kernel = QuantizedKernels::Kernel::Avx512;
    int64_t totalRows = 0;
    for (const QuantizedMatrix* m : matrices) {
        kernel = std::min(kernel, QuantizedKernels::kernelFor(*m));
        totalRows += m->rows;
    }
    // Kept between calls, so a token allocates nothing once the first has sized it. Only the
    // thread that runs the model prepares, one multiplication at a time.
    thread_local QuantizedKernels::Prepared kept;
    QuantizedKernels::Prepared& prepared = kept;  // the workers see the caller's, through this reference
    QuantizedKernels::prepare(x, batch, first.cols, first.groupSize, kernel, prepared, pool);

    // The rows of all matrices side by side; a piece may span two of them.
    auto work = [&](int64_t begin, int64_t end) {
        int64_t offset = 0;
        for (size_t i = 0; i < matrices.size() && begin < end; ++i) {
            const QuantizedMatrix& m = *matrices.begin()[i];
            const int64_t from = std::max(begin, offset), to = std::min(end, offset + m.rows);
            if (from < to) {
                const int b = int(from - offset), e = int(to - offset);
                switch (kernel) {
                case QuantizedKernels::Kernel::Avx512:
                    QuantizedKernels::rowsAvx512(m, prepared, batch, outputs.begin()[i], m.rows, b, e);
                    break;
                case QuantizedKernels::Kernel::Avx2:
                    QuantizedKernels::rowsAvx2(m, prepared, batch, outputs.begin()[i], m.rows, b, e);
                    break;
                case QuantizedKernels::Kernel::Portable:
                    QuantizedKernels::rowsPortable(m, x, prepared, batch, outputs.begin()[i], m.rows, b, e);
                    break;
                }
            }
            offset += m.rows;
        }
    };
    if (totalRows * first.cols * batch < kParallelWeights)
        work(0, totalRows);
    else
        pool.run(totalRows, 8, work);
}

void QuantizedMatrix::multiply(const float* x, int batch, float* y, RowParallel& pool) const {
    multiplyAll({this}, x, batch, {y}, pool);
}

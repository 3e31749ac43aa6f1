#include "LocalModel/QuantizedMatrix.h"

#include "LocalModel/RowParallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
std::atomic<bool> g_vectorAllowed{true};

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

void setVectorKernelAllowed(bool allowed) { g_vectorAllowed = allowed; }

// Checked here, in a file built for any x86-64, so the check itself runs everywhere.
bool avx2Available() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                                  __builtin_cpu_supports("f16c");
    return available;
}

bool vectorKernelUsable(const QuantizedMatrix& m) {
    return g_vectorAllowed && m.groupSize % 64 == 0 && avx2Available();
}

void prepare(const float* x, int batch, int cols, int groupSize, bool permute, Prepared& out) {
    const int groups = cols / groupSize;
    out.groupSums.assign(size_t(batch) * groups, 0.0f);
    for (int b = 0; b < batch; ++b)
        for (int g = 0; g < groups; ++g) {
            float sum = 0.0f;
            for (int i = 0; i < groupSize; ++i) sum += x[int64_t(b) * cols + g * groupSize + i];
            out.groupSums[size_t(b) * groups + g] = sum;
        }
    if (!permute) return;
    out.permuted.resize(size_t(batch) * cols);
    for (int b = 0; b < batch; ++b)
        for (int block = 0; block < cols / 64; ++block) {
            const float* in = x + int64_t(b) * cols + block * 64;
            float* to = out.permuted.data() + int64_t(b) * cols + block * 64;
            for (int j = 0; j < 8; ++j)
                for (int lane = 0; lane < 8; ++lane) to[j * 8 + lane] = in[lane * 8 + j];
        }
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

void multiplyAll(const std::vector<const QuantizedMatrix*>& matrices, const float* x, int batch,
                 const std::vector<float*>& outputs, RowParallel& pool) {
    if (matrices.empty()) return;
    const QuantizedMatrix& first = *matrices.front();
    bool vector = true;
    int64_t totalRows = 0;
    for (const QuantizedMatrix* m : matrices) {
        vector = vector && QuantizedKernels::vectorKernelUsable(*m);
        totalRows += m->rows;
    }
    QuantizedKernels::Prepared prepared;
    QuantizedKernels::prepare(x, batch, first.cols, first.groupSize, vector, prepared);

    // The rows of all matrices side by side; a piece may span two of them.
    auto work = [&](int64_t begin, int64_t end) {
        int64_t offset = 0;
        for (size_t i = 0; i < matrices.size() && begin < end; ++i) {
            const QuantizedMatrix& m = *matrices[i];
            const int64_t from = std::max(begin, offset), to = std::min(end, offset + m.rows);
            if (from < to) {
                if (vector)
                    QuantizedKernels::rowsAvx2(m, prepared, batch, outputs[i], m.rows, int(from - offset), int(to - offset));
                else
                    QuantizedKernels::rowsPortable(m, x, prepared, batch, outputs[i], m.rows, int(from - offset),
                                                   int(to - offset));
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

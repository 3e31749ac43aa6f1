#include "LocalModel/QuantizedMatrix.h"
#include "LocalModel/RowParallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A matrix in memory with random packed words, scales and biases of the given type.
struct Weights {
    std::vector<uint32_t> words;
    std::vector<uint8_t> scales, biases;
    QuantizedMatrix matrix;

    Weights(int rows, int cols, int groupSize, TensorType type, uint64_t seed) {
        uint64_t state = seed;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return uint32_t(state >> 32);
        };
        words.resize(size_t(rows) * cols / 8);
        for (uint32_t& w : words) w = next();
        const size_t count = size_t(rows) * (cols / groupSize);
        const size_t width = type == TensorType::F32 ? 4 : 2;
        scales.resize(count * width);
        biases.resize(count * width);
        for (size_t i = 0; i < count; ++i) {
            write(scales.data(), i, type, 0.01f + float(next() % 1000) / 50000.0f);
            write(biases.data(), i, type, -0.08f + float(next() % 1000) / 6000.0f);
        }
        matrix = QuantizedMatrix{reinterpret_cast<const uint8_t*>(words.data()), scales.data(), biases.data(), type,
                                 rows, cols, groupSize};
    }

    static void write(uint8_t* to, size_t index, TensorType type, float value) {
        if (type == TensorType::F32) {
            std::memcpy(to + index * 4, &value, 4);
            return;
        }
        // Values that both 16-bit forms hold exactly: 7 bits of mantissa.
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        bits &= 0xffff0000u;
        uint16_t half;
        if (type == TensorType::BF16) {
            half = uint16_t(bits >> 16);
        } else {
            const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
            half = exponent <= 0 ? uint16_t(0) : uint16_t(((bits >> 16) & 0x8000) | (uint32_t(exponent) << 10) | ((bits >> 13) & 0x3ff));
        }
        std::memcpy(to + index * 2, &half, 2);
    }
};

struct Case {
    const char* name;
    int rows, cols, groupSize;
    TensorType type;
};

// Every vector kernel, for one input and for tiles of many (with rows and inputs that do not
// fill a block), gives what each row dequantized in floats gives, within float rounding.
TEST(QuantizedMatrixTest, VectorKernelsGiveTheDequantizedProductForAnyBatch) {
    using QuantizedKernels::Kernel;
    std::vector<Kernel> kernels;
    if (QuantizedKernels::avx2Available()) kernels.push_back(Kernel::Avx2);
    if (QuantizedKernels::avx512Available()) kernels.push_back(Kernel::Avx512);
    if (kernels.empty()) GTEST_SKIP() << "this processor has no vector kernel";
    const std::vector<Case> cases{
        {"bfloat scales, groups of 64", 37, 256, 64, TensorType::BF16},
        {"half scales, groups of 128, width not a multiple of 128", 24, 384, 128, TensorType::F16},
        {"float scales, one group per row", 9, 64, 64, TensorType::F32},
        {"a projection's shape", 136, 1152, 64, TensorType::BF16},
    };
    RowParallel pool(3);
    for (const Case& c : cases) {
        const Weights weights(c.rows, c.cols, c.groupSize, c.type, 7);
        const QuantizedMatrix& m = weights.matrix;
        std::vector<std::vector<float>> rows(size_t(c.rows), std::vector<float>(size_t(c.cols)));
        for (int r = 0; r < c.rows; ++r) m.dequantizeRow(r, rows[size_t(r)].data());
        for (int batch : {1, 2, 5, 16, 33, 70}) {
            std::vector<float> x(size_t(batch) * c.cols);
            for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.37f);
            std::vector<double> expected(size_t(batch) * c.rows);
            for (int b = 0; b < batch; ++b)
                for (int r = 0; r < c.rows; ++r) {
                    double sum = 0;
                    for (int k = 0; k < c.cols; ++k) sum += double(rows[size_t(r)][size_t(k)]) * x[size_t(b) * c.cols + k];
                    expected[size_t(b) * c.rows + r] = sum;
                }
            for (Kernel kernel : kernels) {
                SCOPED_TRACE(std::string(c.name) + ", batch " + std::to_string(batch) +
                             (kernel == Kernel::Avx512 ? ", 512-bit" : ", 256-bit"));
                QuantizedKernels::setWidestKernel(kernel);
                ASSERT_EQ(QuantizedKernels::kernelFor(m), kernel);
                std::vector<float> y(size_t(batch) * c.rows, NAN);
                m.multiply(x.data(), batch, y.data(), pool);
                QuantizedKernels::setWidestKernel(Kernel::Avx512);
                double worst = 0;
                for (size_t i = 0; i < y.size(); ++i) {
                    const double difference = std::abs(y[i] - expected[i]);
                    if (!(difference <= worst)) worst = difference;  // a row left unwritten stays NaN
                }
                EXPECT_LT(worst, 1e-4) << "largest difference";
            }
        }
    }
}

}  // namespace

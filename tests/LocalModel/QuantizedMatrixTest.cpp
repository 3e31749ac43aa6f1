#include "LocalModel/QuantizedMatrix.h"
#include "LocalModel/RowParallel.h"
#include "support/InputPrecisionScope.h"
#include "support/KernelWidthTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A matrix in the file's layout with random packed words, scales and biases of the given type,
// its values dequantized straight from that layout, and the matrix repacked from it.
struct Weights {
    int rows, cols, groupSize;
    std::vector<uint32_t> words;
    std::vector<uint8_t> scales, biases;
    std::vector<float> values;  // rows × cols
    QuantizedMatrix matrix;

    Weights(int rows, int cols, int groupSize, TensorType type, uint64_t seed)
        : rows(rows), cols(cols), groupSize(groupSize) {
        uint64_t state = seed;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return uint32_t(state >> 32);
        };
        words.resize(size_t(rows) * cols / 8);
        for (uint32_t& w : words) w = next();
        const int groups = cols / groupSize;
        const size_t count = size_t(rows) * groups;
        const size_t width = type == TensorType::F32 ? 4 : 2;
        scales.resize(count * width);
        biases.resize(count * width);
        std::vector<float> scale(count), bias(count);
        for (size_t i = 0; i < count; ++i) {
            scale[i] = write(scales.data(), i, type, 0.01f + float(next() % 1000) / 50000.0f);
            bias[i] = write(biases.data(), i, type, -0.08f + float(next() % 1000) / 6000.0f);
        }
        values.resize(size_t(rows) * cols);
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < cols; ++k) {
                const uint32_t q = (words[size_t(r) * cols / 8 + k / 8] >> (4 * (k % 8))) & 0xf;
                const size_t g = size_t(r) * groups + k / groupSize;
                values[size_t(r) * cols + k] = float(q) * scale[g] + bias[g];
            }
        matrix = QuantizedMatrix::repack(reinterpret_cast<const uint8_t*>(words.data()), scales.data(), biases.data(),
                                         type, rows, cols, groupSize);
    }

    // Writes a value both 16-bit forms hold exactly (7 bits of mantissa) and returns it.
    static float write(uint8_t* to, size_t index, TensorType type, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        bits &= 0xffff0000u;
        std::memcpy(&value, &bits, 4);
        if (type == TensorType::F32) {
            std::memcpy(to + index * 4, &value, 4);
            return value;
        }
        uint16_t half;
        if (type == TensorType::BF16) {
            half = uint16_t(bits >> 16);
        } else {
            const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
            half = exponent <= 0 ? uint16_t(0) : uint16_t(((bits >> 16) & 0x8000) | (uint32_t(exponent) << 10) | ((bits >> 13) & 0x3ff));
        }
        std::memcpy(to + index * 2, &half, 2);
        return value;
    }
};

struct Shape {
    const char* name;
    int rows, cols, groupSize;
    TensorType type;
};

const char* kernelName(QuantizedKernels::Kernel kernel) {
    switch (kernel) {
    case QuantizedKernels::Kernel::Avx512: return "512-bit";
    case QuantizedKernels::Kernel::Avx2: return "256-bit";
    case QuantizedKernels::Kernel::Portable: return "portable";
    }
    return "";
}

// Each kernel this processor runs, forced through the dispatch in turn.
std::vector<QuantizedKernels::Kernel> runnableKernels() {
    using QuantizedKernels::Kernel;
    std::vector<Kernel> kernels{Kernel::Portable};
    if (QuantizedKernels::avx2Available()) kernels.push_back(Kernel::Avx2);
    if (QuantizedKernels::avx512Available()) kernels.push_back(Kernel::Avx512);
    return kernels;
}

// Rows that do not fill the last tile of 16, one row, groups larger and smaller than a block,
// and groups no block of 64 fits.
TEST(QuantizedMatrixTest, RepackingKeepsEveryWeightOfEveryRow) {
    const std::vector<Shape> shapes{
        {"one row, one group", 1, 64, 64, TensorType::BF16},
        {"17 rows: a tile and one row", 17, 128, 64, TensorType::F16},
        {"groups of 128", 37, 384, 128, TensorType::F32},
        {"groups of 32", 20, 96, 32, TensorType::BF16},
        {"groups of 24", 5, 48, 24, TensorType::F16},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const Weights w(s.rows, s.cols, s.groupSize, s.type, 11);
        std::vector<float> row(size_t(s.cols));
        int wrong = 0;
        for (int r = 0; r < s.rows; ++r) {
            std::fill(row.begin(), row.end(), NAN);
            w.matrix.dequantizeRow(r, row.data());
            for (int k = 0; k < s.cols; ++k) wrong += row[size_t(k)] != w.values[size_t(r) * s.cols + k];
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The repacked copy takes the file's bytes where the rows fill their tiles and the groups are a
// block's width, so that holding it in place of the file costs no memory.
TEST(QuantizedMatrixTest, TheRepackedCopyIsAsLargeAsTheFilesTensors) {
    for (TensorType type : {TensorType::BF16, TensorType::F32}) {
        const Weights w(48, 256, 64, type, 3);
        EXPECT_EQ(size_t(w.matrix.bytes()), w.words.size() * 4 + w.scales.size() + w.biases.size());
    }
}

// The inputs of the tests below: four orders of magnitude inside a block, and the first block
// all zeros.
std::vector<float> spanningInputs(int batch, int cols) {
    std::vector<float> x(size_t(batch) * cols);
    for (size_t i = 0; i < x.size(); ++i) {
        const int k = int(i % size_t(cols));
        x[i] = k < 64 && cols > 64 ? 0.0f : std::sin(float(i) * 0.37f) * (k % 7 == 0 ? 30.0f : k % 5 == 0 ? 0.003f : 1.0f);
    }
    return x;
}

// Shapes of the product tests: rows that do not fill a tile, widths not a multiple of the
// groups, every scale type, and groups no block of 64 fits.
std::vector<Shape> productShapes() {
    return {
        {"bfloat scales, groups of 64", 37, 256, 64, TensorType::BF16},
        {"half scales, groups of 128, width not a multiple of 128", 24, 384, 128, TensorType::F16},
        {"float scales, one group per row, one tile", 9, 64, 64, TensorType::F32},
        {"one row", 1, 128, 64, TensorType::BF16},
        {"a tile and one row", 17, 192, 64, TensorType::F16},
        {"a projection's shape", 136, 1152, 64, TensorType::BF16},
        {"groups of 32 (portable only)", 19, 96, 32, TensorType::BF16},
    };
}

// Every kernel, for one input (the integer dot product, its inputs in three bytes) and for tiles
// of many (with rows and inputs that do not fill a tile), gives the product of the dequantized
// rows. The inputs span four orders of magnitude inside a block, and one block is all zeros.
TEST(QuantizedMatrixTest, EveryKernelGivesTheDequantizedProductForAnyBatch) {
    const InputPrecisionScope exact(QuantizedKernels::InputPrecision::Exact);
    const std::vector<Shape> shapes = productShapes();
    RowParallel pool(3);
    for (const Shape& s : shapes) {
        const Weights w(s.rows, s.cols, s.groupSize, s.type, 7);
        for (int batch : {1, 2, 5, 16, 33, 70}) {
            const std::vector<float> x = spanningInputs(batch, s.cols);
            std::vector<double> expected(size_t(batch) * s.rows), tolerance(expected.size());
            for (int b = 0; b < batch; ++b)
                for (int r = 0; r < s.rows; ++r) {
                    double sum = 0, magnitude = 0;
                    for (int k = 0; k < s.cols; ++k) {
                        const double product = double(w.values[size_t(r) * s.cols + k]) * x[size_t(b) * s.cols + k];
                        sum += product;
                        magnitude += std::abs(product);
                    }
                    expected[size_t(b) * s.rows + r] = sum;
                    // Float rounding of a sum of this size.
                    tolerance[size_t(b) * s.rows + r] = 4e-6 * magnitude + 1e-6;
                }
            for (QuantizedKernels::Kernel kernel : runnableKernels()) {
                SCOPED_TRACE(std::string(s.name) + ", batch " + std::to_string(batch) + ", " + kernelName(kernel));
                QuantizedKernels::setWidestKernel(kernel);
                if (s.groupSize % 64 == 0) {
                    ASSERT_EQ(QuantizedKernels::kernelFor(w.matrix), kernel);
                } else {
                    ASSERT_EQ(QuantizedKernels::kernelFor(w.matrix), QuantizedKernels::Kernel::Portable);
                }
                std::vector<float> y(size_t(batch) * s.rows, NAN);
                w.matrix.multiply(x.data(), batch, y.data(), pool);
                QuantizedKernels::setWidestKernel(QuantizedKernels::Kernel::Avx512);
                int outside = 0;
                for (size_t i = 0; i < y.size(); ++i)
                    if (!(std::abs(y[i] - expected[i]) <= tolerance[i])) {  // a row left unwritten stays NaN
                        if (outside++ == 0)
                            ADD_FAILURE() << "output " << i << ": " << y[i] << ", expected " << expected[i];
                    }
                EXPECT_EQ(outside, 0);
            }
        }
    }
}

// An input that is not a number gives outputs that are not numbers, never a plausible product.
TEST(QuantizedMatrixTest, ANaNInTheInputReachesTheOutputs) {
    const Weights w(20, 128, 64, TensorType::BF16, 5);
    RowParallel pool(1);
    std::vector<float> x(128, 0.5f);
    x[70] = NAN;
    for (QuantizedKernels::Kernel kernel : runnableKernels()) {
        SCOPED_TRACE(kernelName(kernel));
        QuantizedKernels::setWidestKernel(kernel);
        std::vector<float> y(20, 0.0f);
        w.matrix.multiply(x.data(), 1, y.data(), pool);
        QuantizedKernels::setWidestKernel(QuantizedKernels::Kernel::Avx512);
        EXPECT_EQ(std::count_if(y.begin(), y.end(), [](float v) { return std::isnan(v); }), 20);
    }
}

// The tests here run each kernel this processor has. Where it lacks AVX-512 with VNNI the
// 512-bit kernels are not run at all, and this test says so instead of passing as if they had
// been; where it has them, the dispatch picks them for a matrix they fit.
TEST(QuantizedMatrixTest, The512BitKernelsAreRunWhereTheProcessorHasThem) {
    if (!QuantizedKernels::avx512Available())
        GTEST_SKIP() << "this processor has no AVX-512 with VNNI: the 512-bit kernels are not tested here";
    EXPECT_EQ(runnableKernels().back(), QuantizedKernels::Kernel::Avx512);
    const Weights w(32, 128, 64, TensorType::BF16, 7);
    QuantizedKernels::setWidestKernel(QuantizedKernels::Kernel::Avx512);
    EXPECT_EQ(QuantizedKernels::kernelFor(w.matrix), QuantizedKernels::Kernel::Avx512);
}

// The one-byte quantiser, block by block: its bytes, its scale and its sum, and every value
// within half a scale of its byte. Scales of 127 × 2^e make every step exact, so the ties
// show the rounding.
TEST(QuantizedMatrixTest, TheOneByteQuantiserRoundsEachBlockToTheNearestStep) {
    if (!QuantizedKernels::avx2Available()) GTEST_SKIP() << "the one-byte quantiser runs on the vector kernels only";
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> values;  // the rest of the block is 0
        float scale;
        std::vector<std::pair<int, int>> bytes;     // the rest are 0
    };
    const float step = 1.0f / 1024;  // the scale of a block whose largest magnitude is 127 / 1024
    const std::vector<Case> cases{
        {"zeros", {}, 0.0f, {}},
        {"one large value beside small ones", {{5, 1000.0f}, {6, 0.001f}, {7, -3.0f}, {60, 3.95f}}, 1000.0f / 127,
         {{5, 127}, {7, 0}, {60, 1}}},
        {"ties go to the even step, others to the nearest",
         {{0, 127.0f}, {1, 0.5f}, {2, 1.5f}, {3, 2.5f}, {4, -3.5f}, {5, 3.49f}, {6, -0.51f}, {7, 126.6f}, {8, -126.4f}},
         1.0f,
         {{0, 127}, {1, 0}, {2, 2}, {3, 2}, {4, -4}, {5, 3}, {6, -1}, {7, 127}, {8, -126}}},
        {"mixed magnitudes, the largest negative",
         {{63, -127 * step}, {0, 50 * step}, {1, 0.4f * step}, {2, -7.5f * step}, {3, 1e-7f}, {4, 0.6f * step}},
         step,
         {{63, -127}, {0, 50}, {2, -8}, {4, 1}}},
        {"a NaN", {{0, 1.0f}, {9, NAN}}, NAN, {}},
        {"an infinity", {{0, 1.0f}, {9, -INFINITY}}, NAN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case in the second block of two, after a block of its own whose scale is 1.
        std::vector<float> x(128, 0.0f);
        x[3] = 127.0f;
        for (auto [at, value] : c.values) x[64 + size_t(at)] = value;
        std::vector<int8_t> bytes(128, 99);
        float scales[2], sums[2];
        QuantizedKernels::quantizeOneByte(x.data(), 128, bytes.data(), scales, sums);
        EXPECT_EQ(scales[0], 1.0f);
        EXPECT_EQ(sums[0], 127.0f);
        std::vector<int> expected(64, 0);
        for (auto [at, byte] : c.bytes) expected[size_t(at)] = byte;
        EXPECT_EQ(std::vector<int>(bytes.begin() + 64, bytes.end()), expected);
        if (std::isnan(c.scale)) {
            EXPECT_TRUE(std::isnan(scales[1]));
            EXPECT_TRUE(std::isnan(sums[1])) << "a NaN or an infinity reaches every output through the bias";
            continue;
        }
        EXPECT_FLOAT_EQ(scales[1], c.scale);
        int count = 0;
        for (int k = 0; k < 64; ++k) {
            count += bytes[64 + size_t(k)];
            EXPECT_LE(std::abs(double(x[64 + size_t(k)]) - double(scales[1]) * bytes[64 + size_t(k)]),
                      0.5 * scales[1] * (1 + 1e-6))
                << "value " << k;
        }
        EXPECT_FLOAT_EQ(sums[1], scales[1] * float(count)) << "the block's sum is that of its bytes";
    }
}

class OneByteKernel : public KernelWidthTest {};

// Inputs in one byte: the kernel gives exactly (to float rounding) the product of the
// dequantized rows with the very bytes and scales the quantiser made, biases included through
// the bytes' block sums; and that is within the quantiser's bound of the float product,
// Σ |w| × d / 2 over each block of 64 inputs.
TEST_P(OneByteKernel, GivesTheIntegerProductOfTheQuantisedInputWithinItsBound) {
    // The 256-bit prefill takes its inputs in one byte too; the 512-bit one keeps three, and the
    // exact product test holds it to the float product.
    const std::vector<int> batches =
        GetParam() == QuantizedKernels::Kernel::Avx2 ? std::vector<int>{1, 2, 5, 16, 33} : std::vector<int>{1};
    RowParallel pool(3);
    for (const Shape& s : productShapes()) {
        if (s.groupSize % 64 != 0) continue;  // the portable kernel's
        const Weights w(s.rows, s.cols, s.groupSize, s.type, 13);
        for (int batch : batches) {
            SCOPED_TRACE(std::string(s.name) + ", batch " + std::to_string(batch));
            const std::vector<float> x = spanningInputs(batch, s.cols);
            const int blocks = s.cols / 64;
            std::vector<int8_t> bytes(x.size());
            std::vector<float> scales(static_cast<size_t>(batch) * blocks), sums(scales.size());
            for (int b = 0; b < batch; ++b)
                QuantizedKernels::quantizeOneByte(x.data() + size_t(b) * s.cols, s.cols, bytes.data() + size_t(b) * s.cols,
                                                  scales.data() + size_t(b) * blocks, sums.data() + size_t(b) * blocks);
            std::vector<float> y(size_t(batch) * s.rows, NAN);
            w.matrix.multiply(x.data(), batch, y.data(), pool);
            int unlike = 0, beyond = 0;
            for (int b = 0; b < batch; ++b)
                for (int r = 0; r < s.rows; ++r) {
                    double quantised = 0, exact = 0, magnitude = 0, bound = 0;
                    for (int k = 0; k < s.cols; ++k) {
                        const size_t at = size_t(b) * s.cols + k;
                        const double weight = w.values[size_t(r) * s.cols + k], d = scales[size_t(b) * blocks + k / 64];
                        quantised += weight * d * bytes[at];
                        exact += weight * x[at];
                        magnitude += std::abs(weight * d * bytes[at]);
                        bound += std::abs(weight) * d / 2;
                    }
                    const double rounding = 4e-6 * magnitude + 1e-6;
                    const float got = y[size_t(b) * s.rows + r];
                    if (!(std::abs(got - quantised) <= rounding) && unlike++ == 0)
                        ADD_FAILURE() << "input " << b << ", row " << r << ": " << got << ", the quantised input's product "
                                      << quantised;
                    if (!(std::abs(got - exact) <= bound + rounding) && beyond++ == 0)
                        ADD_FAILURE() << "input " << b << ", row " << r << ": " << got << " is more than " << bound
                                      << " from the float product " << exact;
                }
            EXPECT_EQ(unlike, 0);
            EXPECT_EQ(beyond, 0);
        }
    }
}

QUILLORY_FOR_EACH_KERNEL_WIDTH(OneByteKernel);

}  // namespace

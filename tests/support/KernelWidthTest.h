#pragma once

#include "LocalModel/QuantizedMatrix.h"

#include <gtest/gtest.h>

#include <string>

// A test run once per vector kernel width, the kernels forced to that width; a width this
// processor does not run is skipped, and says so.
class KernelWidthTest : public testing::TestWithParam<QuantizedKernels::Kernel> {
public:
    static std::string name(const testing::TestParamInfo<QuantizedKernels::Kernel>& info) {
        return info.param == QuantizedKernels::Kernel::Avx512 ? "Avx512" : "Avx2";
    }

protected:
    void SetUp() override {
        const bool wide = GetParam() == QuantizedKernels::Kernel::Avx512;
        if (!(wide ? QuantizedKernels::avx512Available() : QuantizedKernels::avx2Available()))
            GTEST_SKIP() << "this processor does not run the " << (wide ? "512-bit" : "256-bit") << " kernels";
        QuantizedKernels::setWidestKernel(GetParam());
    }
    void TearDown() override { QuantizedKernels::setWidestKernel(QuantizedKernels::Kernel::Avx512); }
};

#define QUILLORY_FOR_EACH_KERNEL_WIDTH(Suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Widths, Suite,                                                              \
                             testing::Values(QuantizedKernels::Kernel::Avx2, QuantizedKernels::Kernel::Avx512), \
                             KernelWidthTest::name)

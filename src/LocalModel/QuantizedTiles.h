#pragma once
// The matrix-matrix product of many inputs at once (a prompt's prefill), shared by the vector
// kernels. A thread dequantizes a group of weight rows once, one chunk of inputs at a time, and
// multiplies it against every tile of inputs: each tile's chunk is read into the first-level
// cache once for all the group's rows, `Rows` rows at a time in registers.
//
// Included only by the kernel files, each built for its own instruction set: everything here
// lives in an unnamed namespace, so each file gets its own copy compiled for its `Isa`.
#include "LocalModel/QuantizedMatrix.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace QuantizedKernels {
namespace {

// A group's scale or bias as a float: read once per group of weights.
inline float groupValue(TensorType type, const uint8_t* data, int64_t index) {
    switch (type) {
    case TensorType::BF16: {
        uint16_t half;
        std::memcpy(&half, data + index * 2, 2);
        const uint32_t bits = uint32_t(half) << 16;
        float out;
        std::memcpy(&out, &bits, 4);
        return out;
    }
    case TensorType::F16: {
        uint16_t half;
        std::memcpy(&half, data + index * 2, 2);
        return _cvtsh_ss(half);
    }
    case TensorType::F32: {
        float out;
        std::memcpy(&out, data + index * 4, 4);
        return out;
    }
    case TensorType::U32: break;
    }
    return 0.0f;
}

// acc[r × tileInputs + i] += Σ_k w[r × chunk + k] · tile[k × tileInputs + i], for a tile of
// Isa::kTileVectors vectors of inputs.
template <class Isa, int Rows>
inline void tileProduct(const float* w, int chunk, const float* tile, float* acc) {
    constexpr int W = Isa::kLanes, V = Isa::kTileVectors, tileInputs = V * W;
    typename Isa::Vector sums[Rows][V];
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) sums[r][v] = Isa::load(acc + r * tileInputs + v * W);
    for (int k = 0; k < chunk; ++k) {
        typename Isa::Vector x[V];
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) x[v] = Isa::load(tile + k * tileInputs + v * W);
#pragma GCC unroll 16
        for (int r = 0; r < Rows; ++r) {
            const typename Isa::Vector weight = Isa::broadcast(w + r * chunk + k);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) sums[r][v] = Isa::fma(weight, x[v], sums[r][v]);
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) Isa::store(acc + r * tileInputs + v * W, sums[r][v]);
}

template <class Isa, int Rows>
void rowsTiled(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    const int tileInputs = p.tileInputs, chunk = p.chunk;
    const int tiles = (batch + tileInputs - 1) / tileInputs;
    const int groups = m.cols / m.groupSize;
    const int64_t bytesPerRow = m.cols / 2;
    // Rows taken together: each chunk of a tile, read once into the first-level cache, serves
    // all of them before the next is read.
    constexpr int kGroupRows = 8 * Rows;
    // Each thread's own, kept between calls.
    thread_local std::vector<float> weights, sums;
    weights.resize(size_t(kGroupRows) * chunk);
    sums.resize(size_t(tiles) * kGroupRows * tileInputs);
    for (int first = begin; first < end; first += kGroupRows) {
        const int rows = std::min(kGroupRows, end - first);
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int k0 = 0; k0 < m.cols; k0 += chunk) {
            const int width = std::min(chunk, m.cols - k0);
            for (int r = 0; r < rows; ++r) {
                const uint8_t* row = m.packed + int64_t(first + r) * bytesPerRow;
                // The rows' next chunk is asked for now and arrives while this one is multiplied:
                // a group reads too many rows at once for the processor to foresee them.
                if (k0 + chunk < m.cols) _mm_prefetch(reinterpret_cast<const char*>(row + (k0 + chunk) / 2), _MM_HINT_T0);
                for (int k = k0; k < k0 + width; k += 64) {
                    const int64_t index = int64_t(first + r) * groups + k / m.groupSize;
                    Isa::dequantize64(row + k / 2, groupValue(m.scaleType, m.scales, index),
                                      groupValue(m.scaleType, m.biases, index), weights.data() + r * width + (k - k0));
                }
            }
            for (int t = 0; t < tiles; ++t) {
                const float* tile = p.tiles.data() + (int64_t(t) * m.cols + k0) * tileInputs;
                float* acc = sums.data() + size_t(t) * kGroupRows * tileInputs;
                int r = 0;
                for (; r + Rows <= rows; r += Rows)
                    tileProduct<Isa, Rows>(weights.data() + r * width, width, tile, acc + r * tileInputs);
                for (; r < rows; ++r) tileProduct<Isa, 1>(weights.data() + r * width, width, tile, acc + r * tileInputs);
            }
        }
        // Input by input, so that the group's outputs for one input are side by side.
        for (int t = 0; t < tiles; ++t)
            for (int i = 0; i < tileInputs && t * tileInputs + i < batch; ++i) {
                float* out = y + int64_t(t * tileInputs + i) * stride + first;
                const float* from = sums.data() + size_t(t) * kGroupRows * tileInputs + i;
                for (int r = 0; r < rows; ++r) out[r] = from[r * tileInputs];
            }
    }
}

// One input goes to the kernel's own dot product over `Rows`-row blocks, several to the tiles.
template <class Isa, int TileRows>
void rowsVector(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    if (batch > 1) {
        rowsTiled<Isa, TileRows>(m, p, batch, y, stride, begin, end);
        return;
    }
    const int whole = begin + (end - begin) / 4 * 4;
    Isa::template dot<4>(m, p, y, begin, whole);
    Isa::template dot<1>(m, p, y, whole, end);
}

}  // namespace
}  // namespace QuantizedKernels

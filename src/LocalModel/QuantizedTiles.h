#pragma once
// The matrix-matrix product of many inputs at once (a prompt's prefill) in floats, the exact
// path of the 256-bit kernel (its prefill otherwise multiplies bytes). A thread dequantizes a few tiles of 16 weight rows once, one chunk of inputs at a
// time, and multiplies them against every tile of inputs: each input tile's chunk is read into
// the first-level cache once for all those rows, `Rows` rows at a time in registers.
//
// Included only by kernel files, each built for its own instruction set: everything here lives
// in an unnamed namespace, so each file gets its own copy compiled for its `Isa`.
#include "LocalModel/QuantizedMatrix.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace QuantizedKernels {
namespace {

constexpr int kTileRows = QuantizedMatrix::kTileRows;

// acc[r × tileInputs + i] += Σ_k w[k × 16 + r] · tile[k × tileInputs + i], for `Rows` rows of a
// dequantized weight tile and a tile of Isa::kTileVectors vectors of inputs.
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
            const typename Isa::Vector weight = Isa::broadcast(w + k * kTileRows + r);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) sums[r][v] = Isa::fma(weight, x[v], sums[r][v]);
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) Isa::store(acc + r * tileInputs + v * W, sums[r][v]);
}

template <class Isa, TensorType Scale, int Rows>
void tilesTiled(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    const int tileInputs = p.tileInputs, chunk = p.chunk;
    const int inputTiles = (batch + tileInputs - 1) / tileInputs;
    // Weight tiles taken together: each chunk of an input tile, read once into the first-level
    // cache, serves all of their rows before the next is read.
    constexpr int kGroupTiles = Isa::kGroupTiles, kGroupRows = kGroupTiles * kTileRows;
    // Each thread's own, kept between calls.
    thread_local std::vector<float> weights, sums;
    weights.resize(size_t(kGroupTiles) * chunk * kTileRows);
    sums.resize(size_t(inputTiles) * kGroupRows * tileInputs);
    for (int first = begin; first < end; first += kGroupTiles) {
        const int tiles = std::min(kGroupTiles, end - first);
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int k0 = 0; k0 < m.cols; k0 += chunk) {
            const int width = std::min(chunk, m.cols - k0);
            for (int t = 0; t < tiles; ++t) {
                float* to = weights.data() + size_t(t) * chunk * kTileRows;
                // The tile's next chunk is asked for now and arrives while this one is multiplied:
                // a group reads too many streams at once for the processor to foresee them.
                if (k0 + chunk < m.cols) {
                    const char* next = reinterpret_cast<const char*>(m.block(first + t, (k0 + chunk) / 64));
                    const int64_t bytes = std::min(chunk, m.cols - k0 - chunk) / 64 * m.blockBytes();
                    for (int64_t line = 0; line < bytes; line += 64) _mm_prefetch(next + line, _MM_HINT_T0);
                }
                for (int k = k0; k < k0 + width; k += 64)
                    Isa::template dequantizeBlock<Scale>(m.block(first + t, k / 64), to + size_t(k - k0) * kTileRows);
            }
            for (int it = 0; it < inputTiles; ++it) {
                const float* tile = p.tiles.data() + (int64_t(it) * m.cols + k0) * tileInputs;
                float* acc = sums.data() + size_t(it) * kGroupRows * tileInputs;
                for (int t = 0; t < tiles; ++t)
                    for (int r = 0; r < kTileRows; r += Rows)
                        tileProduct<Isa, Rows>(weights.data() + size_t(t) * chunk * kTileRows + r, width, tile,
                                               acc + (t * kTileRows + r) * tileInputs);
            }
        }
        // Input by input, so that the group's outputs for one input are side by side.
        const int rows = std::min(tiles * kTileRows, m.rows - first * kTileRows);
        for (int it = 0; it < inputTiles; ++it)
            for (int i = 0; i < tileInputs && it * tileInputs + i < batch; ++i) {
                float* out = y + int64_t(it * tileInputs + i) * stride + int64_t(first) * kTileRows;
                const float* from = sums.data() + size_t(it) * kGroupRows * tileInputs + i;
                for (int r = 0; r < rows; ++r) out[r] = from[r * tileInputs];
            }
    }
}

// Several exact inputs go to the float tiles, everything else to the kernel's byte products.
template <class Isa, TensorType Scale, int TileRows>
void tilesFor(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    if (batch > 1 && !p.oneByte)
        tilesTiled<Isa, Scale, TileRows>(m, p, batch, y, stride, begin, end);
    else
        Isa::template bytes<Scale>(m, p, batch, y, stride, begin, end);
}

template <class Isa, int TileRows>
void tilesVector(const QuantizedMatrix& m, const Prepared& p, int batch, float* y, int64_t stride, int begin, int end) {
    switch (m.scaleType) {
    case TensorType::BF16: tilesFor<Isa, TensorType::BF16, TileRows>(m, p, batch, y, stride, begin, end); break;
    case TensorType::F16: tilesFor<Isa, TensorType::F16, TileRows>(m, p, batch, y, stride, begin, end); break;
    case TensorType::F32: tilesFor<Isa, TensorType::F32, TileRows>(m, p, batch, y, stride, begin, end); break;
    case TensorType::U32: break;
    }
}

}  // namespace
}  // namespace QuantizedKernels

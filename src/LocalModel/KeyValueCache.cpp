#include "LocalModel/KeyValueCache.h"

#include "LocalModel/QuantizedMatrix.h"
#include "LocalModel/RowParallel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {

float dotPortable(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

void addScaledPortable(float* to, const float* v, float w, int n) {
    for (int i = 0; i < n; ++i) to[i] += w * v[i];
}

__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, int n) {
    __m256 even = _mm256_setzero_ps(), odd = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        even = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), even);
        odd = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), odd);
    }
    const __m256 v = _mm256_add_ps(even, odd);
    __m128 low = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    low = _mm_add_ps(low, _mm_movehl_ps(low, low));
    low = _mm_add_ss(low, _mm_shuffle_ps(low, low, 1));
    return _mm_cvtss_f32(low) + dotPortable(a + i, b + i, n - i);
}

__attribute__((target("avx2,fma"))) void addScaledAvx2(float* to, const float* v, float w, int n) {
    const __m256 weight = _mm256_set1_ps(w);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(to + i, _mm256_fmadd_ps(weight, _mm256_loadu_ps(v + i), _mm256_loadu_ps(to + i)));
    addScaledPortable(to + i, v + i, w, n - i);
}

}  // namespace

KeyValueCache::KeyValueCache(int layers, int keyValueHeads, int headDim, std::optional<int> maxKVSize)
    : m_keyValueHeads(keyValueHeads), m_headDim(headDim), m_maxKV(maxKVSize) {
    m_keys.resize(size_t(layers));
    m_values.resize(size_t(layers));
}

bool KeyValueCache::visible(int cached, int query) const {
    if (cached > query) return false;
    if (!m_maxKV) return true;
    const int keep = std::min(kKeptPositions, *m_maxKV);
    return cached < keep || cached > query - (*m_maxKV - keep);
}

namespace {
// Compacting costs a copy of the cache, so it waits until a slack of entries has gathered.
size_t slackFor(int maxKV) { return std::max<size_t>(64, size_t(maxKV) / 4); }
}  // namespace

void KeyValueCache::reserve(int positions) {
    size_t room = size_t(std::max(0, positions));
    // One pass past the slack adds a token before the compaction.
    if (m_maxKV) room = std::min(room, size_t(*m_maxKV) + slackFor(*m_maxKV) + 1);
    m_reserved = std::max(m_reserved, room);
    const size_t width = m_reserved * m_keyValueHeads * m_headDim;
    m_positions.reserve(m_reserved);
    for (size_t l = 0; l < m_keys.size(); ++l) {
        m_keys[l].reserve(width);
        m_values[l].reserve(width);
    }
}

void KeyValueCache::add(int first, int count) {
    for (int t = 0; t < count; ++t) m_positions.push_back(first + t);
}

void KeyValueCache::append(int layer, const float* keys, const float* values, int count) {
    const size_t width = size_t(count) * m_keyValueHeads * m_headDim;
    m_keys[size_t(layer)].insert(m_keys[size_t(layer)].end(), keys, keys + width);
    m_values[size_t(layer)].insert(m_values[size_t(layer)].end(), values, values + width);
}

void KeyValueCache::truncate(size_t entries) {
    m_positions.resize(std::min(m_positions.size(), entries));
    const size_t width = entries * m_keyValueHeads * m_headDim;
    for (size_t l = 0; l < m_keys.size(); ++l) {
        m_keys[l].resize(std::min(m_keys[l].size(), width));
        m_values[l].resize(std::min(m_values[l].size(), width));
    }
}

void KeyValueCache::trim(int nextPosition) {
    if (!m_maxKV) return;
    if (m_positions.size() <= size_t(*m_maxKV) + slackFor(*m_maxKV)) return;
    // In place, the entries a later query sees moved to the front in order, so nothing is allocated.
    const size_t width = size_t(m_keyValueHeads) * m_headDim;
    for (size_t l = 0; l < m_keys.size(); ++l)
        for (std::vector<float>* store : {&m_keys[l], &m_values[l]}) {
            size_t kept = 0;
            for (size_t e = 0; e < m_positions.size(); ++e)
                if (visible(m_positions[e], nextPosition)) {
                    if (kept != e)
                        std::copy_n(store->begin() + ptrdiff_t(e * width), width, store->begin() + ptrdiff_t(kept * width));
                    ++kept;
                }
            store->resize(kept * width);
        }
    size_t kept = 0;
    for (size_t e = 0; e < m_positions.size(); ++e)
        if (visible(m_positions[e], nextPosition)) m_positions[kept++] = m_positions[e];
    m_positions.resize(kept);
}

void KeyValueCache::attend(int layer, const float* queries, int heads, int count, int first, float* out,
                           RowParallel& pool) const {
    const int hd = m_headDim, kvWidth = m_keyValueHeads * hd, groupHeads = heads / m_keyValueHeads;
    const float* keys = m_keys[size_t(layer)].data();
    const float* values = m_values[size_t(layer)].data();
    const int entries = int(m_positions.size());
    const float scale = 1.0f / std::sqrt(float(hd));
    const bool vector = QuantizedKernels::avx2Available();
    auto dot = vector ? dotAvx2 : dotPortable;
    auto addScaled = vector ? addScaledAvx2 : addScaledPortable;

    auto work = [&](int64_t begin, int64_t end) {
        thread_local std::vector<float> scores;
        // Sized once for the whole conversation, so a decoded token allocates nothing.
        if (scores.capacity() < m_reserved) scores.reserve(m_reserved);
        scores.resize(size_t(entries));
        for (int64_t task = begin; task < end; ++task) {
            const int t = int(task / heads), h = int(task % heads);
            const int kvHead = h / groupHeads;
            const int position = first + t;
            const float* q = queries + (int64_t(t) * heads + h) * hd;
            float best = -INFINITY;
            for (int e = 0; e < entries; ++e) {
                if (!visible(m_positions[size_t(e)], position)) {
                    scores[size_t(e)] = -INFINITY;
                    continue;
                }
                scores[size_t(e)] = dot(q, keys + int64_t(e) * kvWidth + int64_t(kvHead) * hd, hd) * scale;
                best = std::max(best, scores[size_t(e)]);
            }
            float* o = out + (int64_t(t) * heads + h) * hd;
            std::fill(o, o + hd, 0.0f);
            double total = 0.0;
            for (int e = 0; e < entries; ++e) {
                if (scores[size_t(e)] == -INFINITY) continue;
                const float w = std::exp(scores[size_t(e)] - best);
                total += w;
                addScaled(o, values + int64_t(e) * kvWidth + int64_t(kvHead) * hd, w, hd);
            }
            const float inverse = float(1.0 / total);
            for (int i = 0; i < hd; ++i) o[i] *= inverse;
        }
    };
    const int64_t tasks = int64_t(count) * heads;
    // Each (token, head) is a piece of its own from a few cached positions on: a decoded token's
    // 32 heads over 128 positions take a core a tenth of a millisecond, far beyond a hand-off.
    if (int64_t(entries) * tasks * hd < (1 << 15))
        work(0, tasks);
    else
        pool.run(tasks, 1, work);
}

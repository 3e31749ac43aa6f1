#include "LocalModel/RowParallel.h"

#include "LocalModel/UsableCores.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUILLORY_PAUSE() _mm_pause()
#else
#define QUILLORY_PAUSE() std::this_thread::yield()
#endif

namespace {
// How long a thread stays awake for the next range (or for the last piece of its own) before
// it sleeps: longer than the gaps between the ranges of one token, short beside a person.
constexpr auto kAwake = std::chrono::microseconds(300);
// The row half of m_next once its range is done: past any range's end.
constexpr uint64_t kClosed = 0xffffffffu;

// After this, a waiting thread yields its core between looks: on a busy machine the thread it
// waits for may be one the system has set aside, and a spinning thread would keep it there.
constexpr auto kSpinning = std::chrono::microseconds(20);

template <class Ready>
bool spinFor(const Ready& ready) {
    const auto start = std::chrono::steady_clock::now();
    bool yielding = false;
    for (int i = 0;; ++i) {
        if (ready()) return true;
        if (yielding)
            std::this_thread::yield();
        else
            QUILLORY_PAUSE();
        if (i % 64 == 63 || yielding) {
            const auto spent = std::chrono::steady_clock::now() - start;
            if (spent >= kAwake) return ready();
            yielding = spent >= kSpinning;
        }
    }
}
}  // namespace

RowParallel::RowParallel(int threads) : m_extraThreads(std::max(1, threads) - 1) {}

void RowParallel::startWorkers() {
    std::lock_guard lock(m_mutex);
    if (!m_workers.empty()) return;
    for (int i = 0; i < m_extraThreads; ++i) m_workers.emplace_back([this] { workerLoop(); });
}

int RowParallel::startedWorkers() const {
    std::lock_guard lock(m_mutex);
    return int(m_workers.size());
}

RowParallel::~RowParallel() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_start.notify_all();
    for (std::thread& worker : m_workers) worker.join();
}

int RowParallel::coreCount() { return UsableCores::detect(); }

void RowParallel::takePieces(uint32_t generation) {
    for (;;) {
        uint64_t next = m_next.load(std::memory_order_acquire);
        int64_t begin, end;
        do {
            if (uint32_t(next >> 32) != generation) return;
            begin = int64_t(next & 0xffffffffu);
            const int64_t count = m_count.load(std::memory_order_relaxed);
            if (begin >= count) return;
            end = std::min(count, begin + m_piece.load(std::memory_order_relaxed));
        } while (!m_next.compare_exchange_weak(next, (uint64_t(generation) << 32) | uint64_t(end),
                                               std::memory_order_acq_rel));
        // The range cannot end while this piece is out, so its work and count stay put.
        (*m_work)(begin, end);
        const int64_t count = m_count.load(std::memory_order_relaxed);
        if (m_finished.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) == count) {
            std::lock_guard lock(m_mutex);
            m_done.notify_all();
        }
    }
}

void RowParallel::workerLoop() {
    uint32_t seen = 0;
    for (;;) {
        auto changed = [&] { return m_stopping.load() || m_generation.load(std::memory_order_acquire) != seen; };
        if (!spinFor(changed)) {
            std::unique_lock lock(m_mutex);
            m_start.wait(lock, changed);
        }
        if (m_stopping) return;
        seen = m_generation.load(std::memory_order_acquire);
        takePieces(seen);
    }
}

void RowParallel::run(int64_t count, int64_t grain, Work work) {
    if (count <= 0) return;
    grain = std::max<int64_t>(1, grain);
    // Several pieces per thread even out threads that start late or that the system holds back.
    const int64_t pieces = int64_t(threads()) * 8;
    int64_t piece = (count + pieces - 1) / pieces;
    piece = std::max(grain, (piece + grain - 1) / grain * grain);
    // Rows are counted in the lower half of m_next; a range never has that many.
    if (m_extraThreads == 0 || piece >= count || count >= int64_t(kClosed)) {
        work(0, count);
        return;
    }
    std::lock_guard caller(m_callerMutex);
    startWorkers();
    const uint32_t generation = m_generation.load() + 1;
    m_work = &work;
    m_count.store(count, std::memory_order_relaxed);
    m_piece.store(piece, std::memory_order_relaxed);
    m_finished.store(0, std::memory_order_relaxed);
    m_next.store(uint64_t(generation) << 32, std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
        m_generation.store(generation, std::memory_order_release);
    }
    m_start.notify_all();
    takePieces(generation);
    auto finished = [&] { return m_finished.load(std::memory_order_acquire) == count; };
    if (!spinFor(finished)) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, finished);
    }
    // Closed before the next range's count is written: a worker that read this range's last row
    // and then the next range's larger count must not find a row here to take.
    m_next.store((uint64_t(generation) << 32) | kClosed, std::memory_order_release);
    m_work = nullptr;
}

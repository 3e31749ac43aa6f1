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
// The piece half of a share once its range is done: past any range's end.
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

RowParallel::RowParallel(int threads)
    : m_extraThreads(std::max(1, threads) - 1), m_shares(new Share[size_t(m_extraThreads) + 1]) {}

void RowParallel::startWorkers() {
    std::lock_guard lock(m_mutex);
    if (!m_workers.empty()) return;
    for (int i = 0; i < m_extraThreads; ++i) m_workers.emplace_back([this, i] { workerLoop(i + 1); });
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

void RowParallel::takePieces(int index, uint32_t generation) {
    const int shares = m_active.load(std::memory_order_relaxed);
    if (index >= shares) return;
    int64_t done = 0;
    for (int step = 0; step < shares; ++step) {
        const int share = (index + step) % shares;
        std::atomic<uint64_t>& next = m_shares[size_t(share)].next;
        for (;;) {
            uint64_t value = next.load(std::memory_order_acquire);
            if (uint32_t(value >> 32) != generation) break;
            const int64_t piece = int64_t(value & 0xffffffffu);
            // Read after the share showed this range open; if the caller has moved on to the next
            // range meanwhile, the exchange below fails, because the share was closed first.
            const int64_t pieces = m_pieces.load(std::memory_order_relaxed);
            if (piece >= shareStart(pieces, shares, share + 1)) break;
            if (!next.compare_exchange_weak(value, value + 1, std::memory_order_acq_rel)) continue;
            // The range cannot end while this piece is out, so its work and count stay put.
            const int64_t rows = m_piece.load(std::memory_order_relaxed), count = m_count.load(std::memory_order_relaxed);
            const int64_t begin = piece * rows, end = std::min(count, begin + rows);
            (*m_work)(begin, end);
            done += end - begin;
        }
    }
    if (done == 0) return;
    const int64_t count = m_count.load(std::memory_order_relaxed);
    if (m_finished.fetch_add(done, std::memory_order_acq_rel) + done == count) {
        std::lock_guard lock(m_mutex);
        m_done.notify_all();
    }
}

void RowParallel::workerLoop(int index) {
    uint32_t seen = 0;
    for (;;) {
        auto changed = [&] { return m_stopping.load() || m_generation.load(std::memory_order_acquire) != seen; };
        if (!spinFor(changed)) {
            std::unique_lock lock(m_mutex);
            m_start.wait(lock, changed);
        }
        if (m_stopping) return;
        seen = m_generation.load(std::memory_order_acquire);
        takePieces(index, seen);
    }
}

void RowParallel::run(int64_t count, int64_t grain, Work work) {
    if (count <= 0) return;
    grain = std::max<int64_t>(1, grain);
    // Several pieces per thread even out threads that start late or that the system holds back.
    const int64_t target = int64_t(threads()) * 8;
    int64_t piece = (count + target - 1) / target;
    piece = std::max(grain, (piece + grain - 1) / grain * grain);
    const int64_t pieces = (count + piece - 1) / piece;
    // Pieces are counted in the lower half of a share; a range never has that many.
    if (m_extraThreads == 0 || pieces <= 1 || pieces >= int64_t(kClosed)) {
        work(0, count);
        return;
    }
    std::lock_guard caller(m_callerMutex);
    startWorkers();
    const uint32_t generation = m_generation.load() + 1;
    const int shares = int(std::min<int64_t>(threads(), pieces));
    m_work = &work;
    m_count.store(count, std::memory_order_relaxed);
    m_piece.store(piece, std::memory_order_relaxed);
    m_pieces.store(pieces, std::memory_order_relaxed);
    m_active.store(shares, std::memory_order_relaxed);
    m_finished.store(0, std::memory_order_relaxed);
    for (int s = 0; s < shares; ++s)
        m_shares[size_t(s)].next.store((uint64_t(generation) << 32) | uint64_t(shareStart(pieces, shares, s)),
                                       std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
        m_generation.store(generation, std::memory_order_release);
    }
    m_start.notify_all();
    takePieces(0, generation);
    auto finished = [&] { return m_finished.load(std::memory_order_acquire) == count; };
    if (!spinFor(finished)) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, finished);
    }
    // Closed before the next range's figures are written: a thread that read this range's
    // share and then the next range's larger figures must not find a piece here to take.
    for (int s = 0; s < shares; ++s)
        m_shares[size_t(s)].next.store((uint64_t(generation) << 32) | kClosed, std::memory_order_release);
    m_work = nullptr;
}

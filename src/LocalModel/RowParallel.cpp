#include "LocalModel/RowParallel.h"

#include <algorithm>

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

int RowParallel::coreCount() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void RowParallel::takePieces() {
    for (;;) {
        int64_t begin;
        {
            std::lock_guard lock(m_mutex);
            begin = m_next;
            if (begin >= m_count) return;
            m_next = std::min(m_count, begin + m_piece);
        }
        (*m_work)(begin, std::min(m_count, begin + m_piece));
    }
}

void RowParallel::workerLoop() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_start.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping) return;
            seen = m_generation;
            ++m_busy;
        }
        takePieces();
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_done.notify_all();
    }
}

void RowParallel::run(int64_t count, int64_t grain, const Work& work) {
    if (count <= 0) return;
    grain = std::max<int64_t>(1, grain);
    // A few pieces per thread even out threads that start late.
    const int64_t pieces = int64_t(threads()) * 4;
    int64_t piece = (count + pieces - 1) / pieces;
    piece = std::max(grain, (piece + grain - 1) / grain * grain);
    if (m_extraThreads == 0 || piece >= count) {
        work(0, count);
        return;
    }
    std::lock_guard caller(m_callerMutex);
    startWorkers();
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_count = count;
        m_piece = piece;
        m_next = 0;
        ++m_generation;
    }
    m_start.notify_all();
    takePieces();
    std::unique_lock lock(m_mutex);
    // Every piece is handed out; wait for the workers still inside one.
    m_done.wait(lock, [&] { return m_busy == 0; });
    m_work = nullptr;
}

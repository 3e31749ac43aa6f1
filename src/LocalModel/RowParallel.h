#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads that split a range of rows between them and the caller.
// One range runs at a time; a caller from another thread waits for its turn. The workers start
// with the first range, so a pool made at start costs nothing until the model runs.
class RowParallel {
public:
    using Work = std::function<void(int64_t begin, int64_t end)>;

    explicit RowParallel(int threads);
    ~RowParallel();
    RowParallel(const RowParallel&) = delete;
    RowParallel& operator=(const RowParallel&) = delete;

    // Runs `work` over [0, count) in pieces that are multiples of `grain` rows, and returns
    // when every piece is done.
    void run(int64_t count, int64_t grain, const Work& work);
    int threads() const { return m_extraThreads + 1; }
    // Worker threads running now (none before the first range).
    int startedWorkers() const;

    // One thread per core: the size of the program's pool.
    static int coreCount();

private:
    void workerLoop();
    void startWorkers();
    void takePieces();

    std::mutex m_callerMutex;  // one range at a time
    mutable std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    const int m_extraThreads;  // the workers beside the caller
    std::vector<std::thread> m_workers;  // started by the first run, under m_callerMutex
    const Work* m_work = nullptr;
    int64_t m_count = 0;
    int64_t m_piece = 0;
    int64_t m_next = 0;        // guarded by m_mutex
    int m_busy = 0;            // workers inside the current range
    uint64_t m_generation = 0;
    bool m_stopping = false;
};

#pragma once

#include <atomic>
#include <condition_variable>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// A fixed set of worker threads that split a range of rows between them and the caller.
// One range runs at a time; a caller from another thread waits for its turn. The workers start
// with the first range, so a pool made at start costs nothing until the model runs. Between
// ranges they wait a moment awake before they sleep: a token runs hundreds of ranges in a row.
class RowParallel {
public:
    // The work of one range, borrowed for the length of the run: neither copied nor allocated.
    class Work {
    public:
        template <class F>
            requires(!std::same_as<std::remove_cvref_t<F>, Work>)
        Work(const F& f)  // NOLINT: a lambda passes as it is
            : m_object(&f), m_call([](const void* object, int64_t begin, int64_t end) {
                  (*static_cast<const F*>(object))(begin, end);
              }) {}
        void operator()(int64_t begin, int64_t end) const { m_call(m_object, begin, end); }

    private:
        const void* m_object;
        void (*m_call)(const void*, int64_t, int64_t);
    };

    explicit RowParallel(int threads);
    ~RowParallel();
    RowParallel(const RowParallel&) = delete;
    RowParallel& operator=(const RowParallel&) = delete;

    // Runs `work` over [0, count) in pieces that are multiples of `grain` rows, and returns
    // when every piece is done.
    void run(int64_t count, int64_t grain, Work work);
    int threads() const { return m_extraThreads + 1; }
    // Worker threads running now (none before the first range).
    int startedWorkers() const;

    // One thread per physical core the process may use, within its CPU limit: the size of the
    // program's pool.
    static int coreCount();

private:
    void workerLoop();
    void startWorkers();
    // Runs pieces of range `generation` while it has any left.
    void takePieces(uint32_t generation);

    std::mutex m_callerMutex;  // one range at a time
    mutable std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    const int m_extraThreads;  // the workers beside the caller
    std::vector<std::thread> m_workers;  // started by the first run, under m_callerMutex
    // The current range; written by the caller only while no piece of a range is handed out.
    const Work* m_work = nullptr;
    std::atomic<int64_t> m_count{0};
    std::atomic<int64_t> m_piece{0};
    // The range's number in the upper half and its next row in the lower, so that a worker
    // still looking at a finished range can never take a row of the next one.
    std::atomic<uint64_t> m_next{0};
    std::atomic<uint32_t> m_generation{0};
    std::atomic<int64_t> m_finished{0};  // rows done in the current range
    std::atomic<bool> m_stopping{false};
};

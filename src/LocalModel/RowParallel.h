#pragma once

#include <atomic>
#include <condition_variable>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// A fixed set of worker threads that split a range of rows between them and the caller.
// One range runs at a time; a caller from another thread waits for its turn. The workers start
// with the first range, so a pool made at start costs nothing until the model runs. Between
// ranges they wait a moment awake before they sleep: a token runs hundreds of ranges in a row.
// Each thread first takes the pieces of its own share of the range, then helps with the
// others' shares: no counter is fought over by every thread at every piece.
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
    // One thread's share of the current range: its range's number in the upper half and its
    // next piece in the lower, so that a thread still looking at a finished range can never
    // take a piece of the next one. A cache line each, so the threads do not contend.
    struct alignas(64) Share {
        std::atomic<uint64_t> next{0};
    };

    void workerLoop(int index);
    void startWorkers();
    // Runs pieces of range `generation`, its own share first, while the range has any left.
    void takePieces(int index, uint32_t generation);
    // The first piece of share `share` of a range of `pieces` pieces in `shares` shares.
    static int64_t shareStart(int64_t pieces, int shares, int share) { return pieces * share / shares; }

    std::mutex m_callerMutex;  // one range at a time
    mutable std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    const int m_extraThreads;  // the workers beside the caller
    std::vector<std::thread> m_workers;  // started by the first run, under m_callerMutex
    const std::unique_ptr<Share[]> m_shares;  // one per thread, the caller's first
    // The current range; written by the caller only while no piece of a range is handed out.
    const Work* m_work = nullptr;
    std::atomic<int64_t> m_count{0};
    std::atomic<int64_t> m_piece{0};   // rows per piece
    std::atomic<int64_t> m_pieces{0};  // pieces in the range
    std::atomic<int> m_active{0};      // shares in the range: threads beyond them stay out
    std::atomic<uint32_t> m_generation{0};
    std::atomic<int64_t> m_finished{0};  // rows done in the current range
    std::atomic<bool> m_stopping{false};
};

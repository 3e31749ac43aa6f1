#pragma once

#include "Base/PoolTask.h"

#include <QThreadPool>

#include <type_traits>
#include <utility>

// The one worker that full-size image work runs on (text recognition of image clips, the
// image reports), a job at a time in the order started: a burst of screenshots then holds one
// decoded image and one recognition engine, not one in each thread of the shared pool. After
// each job the memory the allocator keeps from it is given back to the system.
// The composition root owns it; the caller resumes on its own thread.
class ImageWorker {
public:
    ImageWorker();
    ~ImageWorker();
    ImageWorker(const ImageWorker&) = delete;
    ImageWorker& operator=(const ImageWorker&) = delete;

    template <typename F>
    QCoro::Task<std::invoke_result_t<F>> run(F work) {
        return onPool(
            [work = std::move(work)]() mutable {
                const GiveBackAfter giveBack;
                return work();
            },
            &m_pool);
    }

    // Hands the free memory of every allocator arena back to the system.
    static void giveBackMemory();

private:
    // Gives the memory back when the job ends, by its result or by an exception.
    struct GiveBackAfter {
        ~GiveBackAfter() { giveBackMemory(); }
    };

    QThreadPool m_pool;
};

#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>

// Runs blocking or heavy work on the shared thread pool and resumes the caller on its own
// thread with the work's result; an exception the work throws is rethrown to the caller. The
// work must own everything it touches. A pool of one thread is a serial queue: its jobs run
// one at a time, in the order they were started.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> onPool(F work, QThreadPool* pool = QThreadPool::globalInstance()) {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

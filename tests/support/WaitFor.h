#pragma once

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>

// Runs a coroutine to its end on a nested event loop and hands back its result, rethrowing
// what it threw. A coroutine that does not finish within the limit fails the wait.
namespace testing_support {

template <typename T>
T waitFor(QCoro::Task<T> task, int limitMs = 20000) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(limitMs, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    if (!done) throw std::runtime_error("coroutine did not finish in time");
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void waitFor(QCoro::Task<> task, int limitMs = 20000) {
    auto wrap = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await t;
        co_return true;
    };
    waitFor(wrap(std::move(task)), limitMs);
}

}  // namespace testing_support

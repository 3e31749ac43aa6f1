#pragma once

#include "Base/PoolTask.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

// Where the picker's heavy pure work (a settled query's search, a grouping) runs: on the thread
// pool, landing on the main thread only while its owner lives, or at once (tests).
enum class HistoryWork { background, inlineWork };

namespace HistoryWorkDetail {

template <typename T>
QCoro::Task<> onPoolThenLand(QPointer<QObject> owner, std::function<T()> compute, std::function<void(T)> land) {
    auto task = onPool(std::move(compute));
    T result = co_await task;
    if (owner) land(std::move(result));
}

}  // namespace HistoryWorkDetail

// Runs `compute` as `work` says and hands its result to `land` on the main thread; `land` is
// dropped when `owner` is gone by then.
template <typename T>
void runHistoryWork(QObject* owner, HistoryWork work, std::function<T()> compute, std::function<void(T)> land) {
    if (work == HistoryWork::inlineWork) {
        land(compute());
        return;
    }
    HistoryWorkDetail::onPoolThenLand<T>(QPointer<QObject>(owner), std::move(compute), std::move(land));
}

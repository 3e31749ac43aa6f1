#pragma once
// Every benchmark also runs once in a short smoke mode inside the tests (QUILLORY_BENCH_SMOKE=1),
// so one that crashes fails them; its figures then mean nothing.
#include <QtGlobal>

namespace BenchMode {

inline bool smoke() { return qEnvironmentVariableIntValue("QUILLORY_BENCH_SMOKE") == 1; }

// A count, a size or a time window: the full one, or the small one in smoke mode.
template <typename T>
T pick(T full, T small) {
    return smoke() ? small : full;
}

}  // namespace BenchMode

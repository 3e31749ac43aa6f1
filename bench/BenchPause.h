#pragma once
// What the benchmarks that drive the real program share: a pause that keeps this process's
// event loop running (its servers and the program's windows go on answering), and megabytes.
#include "support/EventLoopUtil.h"

namespace BenchPause {

inline void pause(int ms) { testing_support::spinUntil([] { return false; }, ms); }

inline double mb(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

}  // namespace BenchPause

#pragma once

#include <functional>

// Monotonic seconds since an arbitrary start: for measuring how long steps take, never for dates.
// Services that time steps take an UptimeSource, so tests move it by hand.
using UptimeSource = std::function<double()>;

double systemUptime();

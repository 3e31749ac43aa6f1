#pragma once

#include "App/AppCoordinator.h"

// The machine the program runs on: this desktop's own implementation of every outside facility
// the coordinator is handed. Built once in main(), before the coordinator, and outlives it; tests
// hand the coordinator doubles instead.
class LinuxEnvironment {
public:
    LinuxEnvironment();
    ~LinuxEnvironment();
    LinuxEnvironment(const LinuxEnvironment&) = delete;
    LinuxEnvironment& operator=(const LinuxEnvironment&) = delete;

    // `env` with every facility it leaves empty set to this machine's own; what it already holds
    // (a test's double, a test's trace) stays.
    AppCoordinator::Environment fill(AppCoordinator::Environment env);
};

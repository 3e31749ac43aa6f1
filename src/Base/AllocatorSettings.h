#pragma once

// How the program's allocator keeps and gives back memory. Called once, first thing in main
// (and by the benchmarks that time the program's own work, so they measure with the same
// settings), before any other thread starts.
namespace AllocatorSettings {

// Blocks of this size and more come from the system and go back to it when freed.
constexpr int kSystemBlockBytes = 4 * 1024 * 1024;

void apply();

}  // namespace AllocatorSettings

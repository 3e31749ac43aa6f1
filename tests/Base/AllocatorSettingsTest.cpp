#include "Base/AllocatorSettings.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMB = 1024 * 1024;

// The count of blocks that came from the system directly.
size_t systemBlocks() { return mallinfo2().hblks; }

// Keeps the compiler from dropping an allocation nothing reads.
void escape(void* p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace

TEST(AllocatorSettings, BlocksFromTheBoundUpComeFromTheSystemAndGoBackWhenFreed) {
    // A larger block freed first: left to itself, the allocator would raise its bound to it.
    void* larger = std::malloc(16 * kMB);
    std::memset(larger, 1, 16 * kMB);
    escape(larger);
    std::free(larger);
    AllocatorSettings::apply();
    // A decoded screenshot's size: its own mapping, gone when freed.
    const size_t before = systemBlocks();
    void* image = std::malloc(8 * kMB);
    std::memset(image, 1, 8 * kMB);
    escape(image);
    EXPECT_EQ(systemBlocks(), before + 1);
    std::free(image);
    EXPECT_EQ(systemBlocks(), before);
    // Just under the bound: from the heap.
    void* list = std::malloc(size_t(AllocatorSettings::kSystemBlockBytes) - 64 * 1024);
    escape(list);
    EXPECT_EQ(systemBlocks(), before);
    std::free(list);
}

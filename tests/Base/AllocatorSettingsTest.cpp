#include "Base/AllocatorSettings.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMB = 1024 * 1024;

// Bytes the heaps hold from the system, and the count of blocks that came from it directly.
size_t heapBytes() { return mallinfo2().arena; }
size_t systemBlocks() { return mallinfo2().hblks; }

// Allocates `count` blocks of `bytes`, touches them, frees them newest first (so they join the
// heap's free top); gives the heap's bytes while they were held and after.
std::pair<size_t, size_t> heldAndAfter(size_t count, size_t bytes) {
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i) {
        blocks.push_back(std::malloc(bytes));
        std::memset(blocks.back(), 1, bytes);
    }
    const size_t held = heapBytes();
    for (size_t i = count; i-- > 0;) std::free(blocks[i]);
    return {held, heapBytes()};
}

}  // namespace

TEST(AllocatorSettings, LargeBlocksComeFromTheSystemAndAFewMegabytesFreedStayForTheNextUse) {
    AllocatorSettings::apply();
    // A decoded screenshot's size: its own mapping, gone when freed.
    const size_t before = systemBlocks();
    void* image = std::malloc(8 * kMB);
    std::memset(image, 1, 8 * kMB);
    EXPECT_EQ(systemBlocks(), before + 1);
    std::free(image);
    EXPECT_EQ(systemBlocks(), before);
    // Just under the bound: from the heap.
    void* list = std::malloc(size_t(AllocatorSettings::kSystemBlockBytes) - 64 * 1024);
    EXPECT_EQ(systemBlocks(), before);
    std::free(list);

    struct Case { const char* what; size_t count, bytes; bool kept; };
    const Case cases[] = {
        {"a keystroke's lists, 12 MB", 4, 3 * kMB, true},
        {"24 MB", 8, 3 * kMB, true},
        {"over the kept top, 39 MB", 13, 3 * kMB, false},
    };
    for (const Case& c : cases) {
        const auto [held, after] = heldAndAfter(c.count, c.bytes);
        ASSERT_GE(held, c.count * c.bytes) << c.what;
        if (c.kept) EXPECT_GE(after + kMB, held) << c.what << ": the heap gave its free top back";
        // Given back once the free top passed the bound; the blocks freed after that stay.
        else EXPECT_LE(after + 24 * kMB, held) << c.what << ": the heap kept its free top";
    }
}

#include "Base/AllocatorSettings.h"

#include <malloc.h>

namespace AllocatorSettings {

void apply() {
    // Blocks of 4 MB and more (a decoded screenshot, a long copied text) come from the system
    // and go back to it when freed. By default the allocator raises this bound to the largest
    // block freed so far, after which each decoded image stays in the heap once it is done with.
    ::mallopt(M_MMAP_THRESHOLD, kSystemBlockBytes);
    // Fixing that bound also fixes the heap's give-back at 128 KB of free top, so a picker
    // keystroke over a long history, which makes and drops lists of a few megabytes each,
    // took all of their pages from the system afresh every time (about a third of it at
    // 10,000 clips). Up to 32 MB now stay for the next keystroke; the image, recognition and
    // model workers still give everything back after each job.
    ::mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
}

}  // namespace AllocatorSettings

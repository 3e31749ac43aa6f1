#include "Base/AllocatorSettings.h"

#include <malloc.h>

namespace AllocatorSettings {

void apply() {
    // Blocks of 4 MB and more (a decoded screenshot, a long copied text) come from the system
    // and go back to it when freed. By default the allocator raises this bound to the largest
    // block freed so far, after which each decoded image stays in the heap once it is done with.
    ::mallopt(M_MMAP_THRESHOLD, kSystemBlockBytes);
}

}  // namespace AllocatorSettings

#include "LocalModel/WeightPages.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

void WeightPages::Unmap::operator()(uint8_t* p) const { ::munmap(p, bytes); }

WeightPages::WeightPages(size_t size) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE)), hugePage = size_t(2) << 20;
    const size_t bytes = std::max<size_t>(1, (size + page - 1) / page * page);
    const size_t reserved = bytes >= hugePage ? bytes + hugePage : bytes;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    uint8_t* start = static_cast<uint8_t*>(mapped);
    if (reserved > bytes) {
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + hugePage - 1) / hugePage * hugePage);
        if (aligned > start) ::munmap(start, size_t(aligned - start));
        if (start + reserved > aligned + bytes) ::munmap(aligned + bytes, size_t(start + reserved - (aligned + bytes)));
        start = aligned;
        ::madvise(start, bytes, MADV_HUGEPAGE);  // advice only
    }
    m_data = std::unique_ptr<uint8_t, Unmap>(start, Unmap{bytes});
}

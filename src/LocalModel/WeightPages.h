#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Fresh zeroed pages mapped on their own rather than taken from the heap, so that they go back
// to the system whole when dropped. A block of 2 MiB or more starts on a huge page and asks for
// huge pages: a token streams every byte of a weight matrix, and its pages are then faulted in
// and given back in a few hundred steps instead of a hundred thousand.
class WeightPages {
public:
    WeightPages() = default;
    // Throws std::bad_alloc when the pages cannot be mapped.
    explicit WeightPages(size_t bytes);

    uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_data.get_deleter().bytes; }

private:
    struct Unmap {
        Unmap() noexcept : bytes(0) {}
        explicit Unmap(size_t size) noexcept : bytes(size) {}
        void operator()(uint8_t* p) const;
        size_t bytes;
    };
    std::unique_ptr<uint8_t, Unmap> m_data;
};

#pragma once

#include <algorithm>
#include <cstddef>

// Makes room for `needed` elements, growing by a quarter instead of doubling: for the large
// arrays of a long-lived cache, whose spare capacity would otherwise be most of its memory.
template <typename Vector>
void reserveFor(Vector& v, size_t needed) {
    if (needed <= v.capacity()) return;
    v.reserve(std::max(needed, v.capacity() + v.capacity() / 4 + 64));
}

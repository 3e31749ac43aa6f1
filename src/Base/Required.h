#pragma once

#include <stdexcept>
#include <string>

// A collaborator handed in by pointer that has to be there: a missing one is a construction
// error, named by its slot, never replaced by a default.
template <typename T>
T& required(T* collaborator, const char* slot) {
    if (!collaborator) throw std::invalid_argument(std::string("no ") + slot + " was handed in");
    return *collaborator;
}

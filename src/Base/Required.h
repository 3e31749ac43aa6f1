#pragma once

#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

// A collaborator handed in by pointer that has to be there: a missing one is a construction
// error, named by its slot, never replaced by a default.
template <typename T>
T& required(T* collaborator, const char* slot) {
    if (!collaborator) throw std::invalid_argument(std::string("no ") + slot + " was handed in");
    return *collaborator;
}

// The same for a callable handed in: an empty one is a construction error.
template <typename R, typename... Args>
std::function<R(Args...)> required(std::function<R(Args...)> callable, const char* slot) {
    if (!callable) throw std::invalid_argument(std::string("no ") + slot + " was handed in");
    return callable;
}

// The same for a folder or name handed in: an empty one is a construction error.
inline const QString& required(const QString& value, const char* slot) {
    if (value.isEmpty()) throw std::invalid_argument(std::string("no ") + slot + " was handed in");
    return value;
}

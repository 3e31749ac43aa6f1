#pragma once

#include <stdexcept>
#include <string>

// The local model runtime's own error: a damaged or unsupported model folder, or a failure
// while generating. The message is a sentence the user sees.
class LocalModelError : public std::runtime_error {
public:
    explicit LocalModelError(const std::string& message) : std::runtime_error(message) {}
};

#pragma once

#include "MCP/MCPConfig.h"

#include <cstddef>

namespace testing_support {

// A random source that gives the same byte every time: a token made from it is known ahead.
inline MCPConfig::RandomFill fixedRandomFill(unsigned char byte) {
    return [byte](unsigned char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) bytes[i] = byte;
        return true;
    };
}

}  // namespace testing_support

#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The element types this runtime reads; any other type in a file is refused.
enum class TensorType { U32, F16, BF16, F32 };

// The header of a ".safetensors" file: an 8-byte little-endian length, that many bytes of
// JSON, then the tensors' data. Needs no Qt, so the fuzzer builds it alone.
namespace SafetensorsHeader {

// Where each tensor lies, relative to the start of the file.
struct Entry {
    TensorType type;
    std::vector<int64_t> shape;
    size_t offset;
    size_t bytes;
};
using Index = std::map<std::string, Entry>;

// Reads the header of a whole file held at `file` (`size` bytes); throws LocalModelError
// with `name` in the message when the header or any offset is out of bounds.
Index parse(const uint8_t* file, size_t size, const std::string& name);

size_t elementSize(TensorType type);

}  // namespace SafetensorsHeader

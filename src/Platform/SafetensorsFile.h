#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The element types this runtime reads; any other type in a file is refused.
enum class TensorType { U32, F16, BF16, F32 };

// One tensor inside a mapped file: its type, shape and bytes.
struct TensorView {
    TensorType type = TensorType::F32;
    std::vector<int64_t> shape;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
};

// A ".safetensors" file, memory-mapped read-only. Every offset of the header is checked
// against the file's size before any tensor is handed out; a damaged file throws
// LocalModelError naming the file.
class SafetensorsFile {
public:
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
    static Index parseHeader(const uint8_t* file, size_t size, const std::string& name);

    static std::unique_ptr<SafetensorsFile> open(const QString& path);
    ~SafetensorsFile();
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;

    const Index& index() const { return m_index; }
    TensorView view(const Entry& entry) const;
    size_t size() const { return m_size; }

    static size_t elementSize(TensorType type);

private:
    SafetensorsFile() = default;
    const uint8_t* m_base = nullptr;
    size_t m_size = 0;
    Index m_index;
};

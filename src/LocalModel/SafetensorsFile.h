#pragma once

#include "LocalModel/SafetensorsHeader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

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
    using Entry = SafetensorsHeader::Entry;
    using Index = SafetensorsHeader::Index;

    static std::unique_ptr<SafetensorsFile> open(const QString& path);
    ~SafetensorsFile();
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;

    const Index& index() const { return m_index; }
    TensorView view(const Entry& entry) const;
    size_t size() const { return m_size; }
    // Drops the pages that lie wholly inside the tensor from this process's memory, once its
    // contents were copied out; a later read would fetch them from the file again.
    void release(const TensorView& view) const;

private:
    SafetensorsFile() = default;
    const uint8_t* m_base = nullptr;
    size_t m_size = 0;
    Index m_index;
};

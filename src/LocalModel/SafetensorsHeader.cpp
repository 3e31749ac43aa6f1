#include "LocalModel/SafetensorsHeader.h"

#include "LocalModel/LocalModelError.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace {

// A header larger than this is not a model header but a damaged length field.
constexpr uint64_t kMaxHeaderBytes = 100u * 1024u * 1024u;

[[noreturn]] void damaged(const std::string& name, const std::string& why) {
    throw LocalModelError("damaged model file " + name + ": " + why);
}

bool typeNamed(const std::string& text, TensorType* type) {
    if (text == "U32") *type = TensorType::U32;
    else if (text == "F16") *type = TensorType::F16;
    else if (text == "BF16") *type = TensorType::BF16;
    else if (text == "F32") *type = TensorType::F32;
    else return false;
    return true;
}

uint64_t readCount(const nlohmann::json& value, const std::string& name, const std::string& what) {
    if (!value.is_number_unsigned()) damaged(name, what + " is not a whole number");
    return value.get<uint64_t>();
}

}  // namespace

size_t SafetensorsHeader::elementSize(TensorType type) {
    switch (type) {
    case TensorType::U32: return 4;
    case TensorType::F32: return 4;
    case TensorType::F16: return 2;
    case TensorType::BF16: return 2;
    }
    return 4;
}

SafetensorsHeader::Index SafetensorsHeader::parse(const uint8_t* file, size_t size, const std::string& name) {
    if (size < 8) damaged(name, "shorter than its header length");
    uint64_t headerBytes = 0;
    for (int i = 7; i >= 0; --i) headerBytes = (headerBytes << 8) | file[i];
    if (headerBytes > kMaxHeaderBytes || headerBytes > size - 8) damaged(name, "header runs past the end of the file");
    const size_t dataStart = 8 + size_t(headerBytes);
    const size_t dataBytes = size - dataStart;

    nlohmann::json header = nlohmann::json::parse(file + 8, file + dataStart, nullptr, false);
    if (header.is_discarded() || !header.is_object()) damaged(name, "header is not a JSON object");

    Index index;
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (it.key() == "__metadata__") continue;
        const std::string tensor = "tensor " + it.key();
        const nlohmann::json& entry = it.value();
        if (!entry.is_object()) damaged(name, tensor + " has no description");
        auto dtype = entry.find("dtype");
        auto shape = entry.find("shape");
        auto offsets = entry.find("data_offsets");
        if (dtype == entry.end() || !dtype->is_string() || shape == entry.end() || !shape->is_array() ||
            offsets == entry.end() || !offsets->is_array() || offsets->size() != 2)
            damaged(name, tensor + " has no type, shape or offsets");
        TensorType type;
        if (!typeNamed(dtype->get<std::string>(), &type))
            throw LocalModelError("unsupported model: " + name + " " + tensor + " has type " + dtype->get<std::string>());

        Entry out{type, {}, 0, 0};
        uint64_t count = 1;
        for (const nlohmann::json& dim : *shape) {
            const uint64_t extent = readCount(dim, name, tensor + " shape");
            if (extent > uint64_t(std::numeric_limits<int64_t>::max())) damaged(name, tensor + " shape is too large");
            if (extent != 0 && count > std::numeric_limits<uint64_t>::max() / extent)
                damaged(name, tensor + " shape is too large");
            count *= extent;
            out.shape.push_back(int64_t(extent));
        }
        const uint64_t begin = readCount((*offsets)[0], name, tensor + " offset");
        const uint64_t end = readCount((*offsets)[1], name, tensor + " offset");
        if (begin > end || end > dataBytes) damaged(name, tensor + " lies past the end of the file");
        const size_t element = elementSize(type);
        if (count > std::numeric_limits<uint64_t>::max() / element || count * element != end - begin)
            damaged(name, tensor + " size does not match its shape");
        out.offset = dataStart + size_t(begin);
        out.bytes = size_t(end - begin);
        index.emplace(it.key(), std::move(out));
    }
    return index;
}


#include "Platform/SafetensorsFile.h"

#include "Platform/LocalModelError.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

size_t SafetensorsFile::elementSize(TensorType type) {
    switch (type) {
    case TensorType::U32: return 4;
    case TensorType::F32: return 4;
    case TensorType::F16: return 2;
    case TensorType::BF16: return 2;
    }
    return 4;
}

SafetensorsFile::Index SafetensorsFile::parseHeader(const uint8_t* file, size_t size, const std::string& name) {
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

std::unique_ptr<SafetensorsFile> SafetensorsFile::open(const QString& path) {
    const std::string name = QFileInfo(path).fileName().toStdString();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw LocalModelError("cannot open model file " + name + ": " + std::strerror(errno));
    struct stat info{};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        damaged(name, "the file is empty");
    }
    const size_t size = size_t(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) throw LocalModelError("cannot map model file " + name + ": " + std::strerror(errno));

    std::unique_ptr<SafetensorsFile> file(new SafetensorsFile);
    file->m_base = static_cast<const uint8_t*>(mapped);
    file->m_size = size;
    file->m_index = parseHeader(file->m_base, size, name);  // the destructor unmaps on a throw
    return file;
}

SafetensorsFile::~SafetensorsFile() {
    if (m_base) ::munmap(const_cast<uint8_t*>(m_base), m_size);
}

TensorView SafetensorsFile::view(const Entry& entry) const {
    return TensorView{entry.type, entry.shape, m_base + entry.offset, entry.bytes};
}

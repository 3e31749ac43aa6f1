#include "LocalModel/SafetensorsFile.h"

#include "LocalModel/LocalModelError.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::unique_ptr<SafetensorsFile> SafetensorsFile::open(const QString& path) {
    const std::string name = QFileInfo(path).fileName().toStdString();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw LocalModelError("cannot open model file " + name + ": " + std::strerror(errno));
    struct stat info{};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        throw LocalModelError("damaged model file " + name + ": the file is empty");
    }
    const size_t size = size_t(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) throw LocalModelError("cannot map model file " + name + ": " + std::strerror(errno));

    std::unique_ptr<SafetensorsFile> file(new SafetensorsFile);
    file->m_base = static_cast<const uint8_t*>(mapped);
    file->m_size = size;
    file->m_index = SafetensorsHeader::parse(file->m_base, size, name);  // the destructor unmaps on a throw
    return file;
}

SafetensorsFile::~SafetensorsFile() {
    if (m_base) ::munmap(const_cast<uint8_t*>(m_base), m_size);
}

TensorView SafetensorsFile::view(const Entry& entry) const {
    return TensorView{entry.type, entry.shape, m_base + entry.offset, entry.bytes};
}

void SafetensorsFile::release(const TensorView& view) const {
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(view.data) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(view.data) + view.bytes) / page * page;
    // Advice only: where the kernel declines, the pages stay until the file is unmapped.
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

#include "LineReader.h"

#include <cerrno>
#include <unistd.h>

namespace bridge {

LineReader::LineReader(int fd, size_t limit) : m_fd(fd), m_limit(limit) {
    // Room for a whole line and one read, taken once: growing by doubling would copy a long
    // line and touch twice its size.
    m_buffer.reserve(limit + kChunk + 1);
}

LineReader::Kind LineReader::next() {
    m_buffer.erase(0, m_consumed);
    m_consumed = 0;
    m_line = {};
    size_t searched = 0;
    for (;;) {
        const size_t newline = m_buffer.find('\n', searched);
        if (newline != std::string::npos) {
            m_consumed = newline + 1;
            m_line = std::string_view(m_buffer.data(), newline);
            if (!m_line.empty() && m_line.back() == '\r') m_line.remove_suffix(1);
            if (m_line.size() <= m_limit) return Kind::Line;
            // Ended within the read that took it past the limit.
            m_scanner = RequestIDScanner();
            m_scanner.feed(m_line);
            m_line = {};
            return Kind::Cut;
        }
        searched = m_buffer.size();
        const size_t length = m_buffer.size() - (!m_buffer.empty() && m_buffer.back() == '\r' ? 1 : 0);
        if (length > m_limit) return skipRestOfLine();
        if (!readMore()) {
            // A last line without its terminator is still a line.
            if (m_buffer.empty()) return Kind::End;
            m_consumed = m_buffer.size();
            m_line = m_buffer;
            if (m_line.back() == '\r') m_line.remove_suffix(1);
            return Kind::Line;
        }
    }
}

LineReader::Kind LineReader::skipRestOfLine() {
    m_scanner = RequestIDScanner();
    m_scanner.feed(m_buffer);
    m_buffer.clear();
    while (readMore()) {
        const size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            m_scanner.feed(std::string_view(m_buffer.data(), newline));
            m_consumed = newline + 1;
            return Kind::Cut;
        }
        m_scanner.feed(m_buffer);
        m_buffer.clear();
    }
    return Kind::Cut;
}

bool LineReader::readMore() {
    if (m_ended) return false;
    const size_t had = m_buffer.size();
    m_buffer.resize(had + kChunk);
    ssize_t n;
    do {
        n = ::read(m_fd, m_buffer.data() + had, kChunk);
    } while (n < 0 && errno == EINTR);
    m_buffer.resize(had + size_t(n > 0 ? n : 0));
    if (n <= 0) m_ended = true;
    return n > 0;
}

}  // namespace bridge

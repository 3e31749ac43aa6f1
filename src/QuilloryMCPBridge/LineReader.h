#pragma once

#include "RequestIDScanner.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace bridge {

// Splits what a descriptor delivers into lines (LF or CR LF ends one). A line longer than the
// limit is read on to its end without being kept: only its request id is followed, so the
// reader never holds much more than the limit, however long a line grows.
class LineReader {
public:
    enum class Kind {
        Line,  // text() is the line, without its terminator
        Cut,   // the line passed the limit; scanned() saw all of it
        End,   // the input ended
    };

    static constexpr size_t kChunk = 65536;

    LineReader(int fd, size_t limit);

    // The next line; the text stays valid until the next call.
    Kind next();
    std::string_view text() const { return m_line; }
    const RequestIDScanner& scanned() const { return m_scanner; }

private:
    // Appends what one read gives; false at the end of input (or a read error).
    bool readMore();
    Kind skipRestOfLine();

    int m_fd;
    size_t m_limit;
    std::string m_buffer;
    size_t m_consumed = 0;  // bytes of m_buffer handed out already
    bool m_ended = false;
    std::string_view m_line;
    RequestIDScanner m_scanner;
};

}  // namespace bridge

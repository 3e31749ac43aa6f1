#include "LineReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using bridge::LineReader;

namespace {

// What the reader makes of the input, each line as its text or "<cut id>" with the id seen.
std::vector<std::string> readAll(const std::string& input, size_t limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {"<no pipe>"};
    // A writer of its own: the input may be longer than the pipe holds.
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fds[1]);
    });
    std::vector<std::string> lines;
    LineReader reader(fds[0], limit);
    for (;;) {
        const LineReader::Kind kind = reader.next();
        if (kind == LineReader::Kind::End) break;
        if (kind == LineReader::Kind::Line)
            lines.emplace_back(reader.text());
        else
            lines.push_back("<cut " + (reader.scanned().idState() == bridge::RequestIDScanner::ID::Known ? reader.scanned().id().dump() : "?") + ">");
    }
    writer.join();
    ::close(fds[0]);
    return lines;
}

TEST(LineReader, SplitsLinesAndCutsOnlyThoseOverTheLimit) {
    const std::string longLine = R"({"params":")" + std::string(3 * LineReader::kChunk, 'x') + R"(","id":4})";
    struct Case {
        const char* name;
        std::string input;
        size_t limit;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"LF, CR LF, empty and a last line without its end", "ab\ncd\r\n\nlast", 8, {"ab", "cd", "", "last"}},
        {"a last line ending in CR", "ab\r", 8, {"ab"}},
        {"exactly the limit, with CR LF", "12345678\r\n12345678", 8, {"12345678", "12345678"}},
        {"one byte over, then a line", "123456789\nok\n", 8, {"<cut ?>", "ok"}},
        {"one byte over at the end", "ok\n123456789", 8, {"ok", "<cut ?>"}},
        {"many reads long, then lines", longLine + "\r\n{\"id\":5}\n\n", 1024, {"<cut 4>", "{\"id\":5}", ""}},
        {"many reads long, input ends", longLine, 1024, {"<cut 4>"}},
        {"two long lines in a row", longLine + "\n" + longLine + "\n", 1024, {"<cut 4>", "<cut 4>"}},
        {"nothing", "", 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.input, c.limit), c.lines);
    }
}

}  // namespace

#include "RequestIDScanner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using bridge::RequestIDScanner;
using nlohmann::json;

namespace {

TEST(RequestIDScanner, FindsTheTopLevelIDWhereverItIs) {
    using ID = RequestIDScanner::ID;
    struct Case {
        const char* name;
        std::string text;
        ID state;
        json id;  // when known
        bool closed;
    };
    const std::vector<Case> cases = {
        {"first", R"({"jsonrpc":"2.0","id":5,"method":"x"})", ID::Known, 5, true},
        {"last, after nested ids", R"({"method":"x","params":{"a":{"id":1},"b":["id",{"id":2}]},"id":"s"})", ID::Known, "s", true},
        {"a string with commas, quotes and braces", R"({"id":"a,\"}b]","x":1})", ID::Known, "a,\"}b]", true},
        {"a name written with escapes", R"({"\u0069\u0064":7})", ID::Known, 7, true},
        {"null", R"({ "id" : null })", ID::Known, nullptr, true},
        {"an object", R"({"id":{"a":[1,2]}})", ID::Known, json({{"a", {1, 2}}}), true},
        {"the later of two", R"({"id":1,"id":2})", ID::Known, 2, true},
        {"after a byte-order mark and blanks", "\xEF\xBB\xBF \n{\"id\":1}", ID::Known, 1, true},
        {"too long to keep", R"({"id":")" + std::string(RequestIDScanner::kLargestID, 'i') + R"("})", ID::Unknown, nullptr, true},
        {"a value that is not JSON", R"({"id":x1})", ID::Unknown, nullptr, true},
        {"another name", R"({"idx":1,"ID":2,"i":3})", ID::None, nullptr, true},
        {"\"id\" as a value", R"({"method":"id","x":"id"})", ID::None, nullptr, true},
        {"cut before an id", R"({"method":"x","params":{"t":"xxxx)", ID::None, nullptr, false},
        {"cut after the id", R"({"id":9,"params":"xxx)", ID::Known, 9, false},
        {"cut inside the id", R"({"id":"abc)", ID::None, nullptr, false},
        {"an array", R"([{"id":1}])", ID::None, nullptr, false},
        {"no JSON", "xxxx", ID::None, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and a byte at a time as reads may split it.
        RequestIDScanner whole, split;
        whole.feed(c.text);
        for (const char ch : c.text) split.feed(std::string_view(&ch, 1));
        for (const RequestIDScanner* s : {&whole, &split}) {
            EXPECT_EQ(s->idState(), c.state);
            if (c.state == ID::Known) EXPECT_EQ(s->id(), c.id);
            EXPECT_EQ(s->closedObject(), c.closed);
        }
    }
}

TEST(RequestIDScanner, StopsAtTheEndOfTheObject) {
    RequestIDScanner s;
    s.feed(R"({"id":1} {"id":2})");
    EXPECT_TRUE(s.closedObject());
    EXPECT_EQ(s.id(), 1);
    RequestIDScanner array;
    array.feed(R"([1,2] {"id":2})");
    EXPECT_TRUE(array.notObject());
    EXPECT_EQ(array.idState(), RequestIDScanner::ID::None);
}

}  // namespace

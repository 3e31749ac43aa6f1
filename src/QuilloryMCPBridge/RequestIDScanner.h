#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// Follows the top level of a JSON object as its bytes pass, keeping only its "id" member, so
// that a request too long to keep can still be answered under the id its sender waits for.
// It does not check that the rest is JSON.
class RequestIDScanner {
public:
    enum class ID {
        None,     // no top-level "id" member (so far)
        Known,    // the last one's value is id()
        Unknown,  // the last one's value could not be kept (too long, or broken)
    };

    // Longest id value kept; a JSON-RPC id is a string or a number.
    static constexpr size_t kLargestID = 4096;

    void feed(std::string_view bytes);

    // Whether the bytes so far opened a JSON object and closed it again.
    bool closedObject() const { return m_where == Where::After; }
    // Whether they began with anything but an object.
    bool notObject() const { return m_where == Where::NotObject; }
    ID idState() const { return m_idState; }
    const nlohmann::json& id() const { return m_id; }

private:
    enum class Where { Start, Inside, After, NotObject };

    void endMember();
    bool keyIsID() const;

    Where m_where = Where::Start;
    size_t m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_expectKey = false;  // at the top level, the next string names a member
    bool m_inKey = false;
    std::string m_key;
    bool m_keyTooLong = false;
    bool m_nextIsID = false;  // the member just named is "id"
    bool m_capturing = false;
    std::string m_capture;
    bool m_captureTooLong = false;
    ID m_idState = ID::None;
    nlohmann::json m_id;
};

}  // namespace bridge

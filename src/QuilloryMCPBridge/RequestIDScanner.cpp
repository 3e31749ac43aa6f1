#include "RequestIDScanner.h"

namespace bridge {

namespace {

// Longest member name that can still spell "id" with escapes ("\u0069\u0064").
constexpr size_t kLongestKey = 16;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte-order mark before the value, which the JSON reader skips too.
bool isMarkByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0xEF || u == 0xBB || u == 0xBF;
}

}  // namespace

void RequestIDScanner::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (m_where == Where::Start) {
            if (isBlank(c) || isMarkByte(c)) continue;
            if (c != '{') {
                m_where = Where::NotObject;
                return;
            }
            m_where = Where::Inside;
            m_depth = 1;
            m_expectKey = true;
            continue;
        }
        if (m_where != Where::Inside) return;

        if (m_capturing) {
            if (m_capture.size() < kLargestID)
                m_capture.push_back(c);
            else
                m_captureTooLong = true;
        }
        if (m_inString) {
            if (m_escaped) {
                m_escaped = false;
            } else if (c == '\\') {
                m_escaped = true;
            } else if (c == '"') {
                m_inString = false;
                if (m_inKey) {
                    m_inKey = false;
                    m_nextIsID = keyIsID();
                }
                continue;
            }
            if (m_inKey) {
                if (m_key.size() < kLongestKey)
                    m_key.push_back(c);
                else
                    m_keyTooLong = true;
            }
            continue;
        }
        switch (c) {
        case '"':
            m_inString = true;
            if (m_depth == 1 && m_expectKey) {
                m_expectKey = false;
                m_inKey = true;
                m_key.clear();
                m_keyTooLong = false;
            }
            break;
        case '{':
        case '[':
            ++m_depth;
            break;
        case '}':
        case ']':
            if (--m_depth == 0) {
                endMember();
                m_where = Where::After;
            }
            break;
        case ',':
            if (m_depth == 1) {
                endMember();
                m_expectKey = true;
            }
            break;
        case ':':
            if (m_depth == 1 && m_nextIsID) {
                m_nextIsID = false;
                m_capturing = true;
                m_capture.clear();
                m_captureTooLong = false;
            }
            break;
        default:
            break;
        }
    }
}

void RequestIDScanner::endMember() {
    m_nextIsID = false;
    if (!m_capturing) return;
    m_capturing = false;
    // A later "id" replaces an earlier one, as when the whole object is read.
    m_idState = ID::Unknown;
    if (m_captureTooLong || m_capture.empty()) return;
    m_capture.pop_back();  // the "," or "}" that ended the value
    nlohmann::json value = nlohmann::json::parse(m_capture, nullptr, false);
    if (value.is_discarded()) return;
    m_id = std::move(value);
    m_idState = ID::Known;
}

bool RequestIDScanner::keyIsID() const {
    if (m_keyTooLong) return false;
    if (m_key.find('\\') == std::string::npos) return m_key == "id";
    const nlohmann::json name = nlohmann::json::parse("\"" + m_key + "\"", nullptr, false);
    return name.is_string() && name.get_ref<const std::string&>() == "id";
}

}  // namespace bridge

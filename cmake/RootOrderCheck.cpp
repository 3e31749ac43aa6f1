// Reads a composition root and fails when a closure it stores names a member that is built after
// the closure: such a closure dereferences nothing yet if it is called early, and a reader of the
// root can no longer tell from the order of the lines what is alive.
//
//   root-order-check <root> <file>... [--except NAME]...
//
// The root is the class's constructor, with the build steps it calls (`buildX();`, members of the
// same class defined in the file) read in at the place of their call, so the text is read in the
// order it runs. A member is built where it is first assigned or initialised (`m_x = …`, `m_x(…)`,
// `m_x{…}` outside a closure); one the root never builds is alive from the start. A closure is a
// lambda, capture list and body; every `m_…` it names must be built above it. --except NAME leaves
// out the closures stored as `.NAME = [` or `NAME = [` (a hook whose wiring is being replaced).
// Each `trace(…)` step of the root has to build a member before the next step, so the trace
// names only what comes alive.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with comments, string and character literals blanked out (newlines kept), so braces,
// brackets and names are only the code's own.
std::string codeOnly(const std::string& text) {
    std::string out = text;
    size_t i = 0;
    auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < out.size(); ++k)
            if (out[k] != '\n') out[k] = ' ';
    };
    while (i < text.size()) {
        if (text.compare(i, 2, "//") == 0) {
            const size_t end = text.find('\n', i);
            blank(i, end == std::string::npos ? text.size() : end);
            i = end == std::string::npos ? text.size() : end;
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? text.size() : end + 2;
            blank(i, stop);
            i = stop;
        } else if (text[i] == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !isIdentifierChar(text[i - 1]))) {
            const size_t open = text.find('(', i + 2);
            if (open == std::string::npos) break;
            const std::string closing = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const size_t end = text.find(closing, open);
            const size_t stop = end == std::string::npos ? text.size() : end + closing.size();
            blank(i + 2, stop - 1);
            i = stop;
        } else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            const char quote = text[i];
            size_t k = i + 1;
            while (k < text.size() && text[k] != quote && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
            blank(i + 1, k);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The position of the bracket that closes the one at `open`, or npos.
size_t matching(const std::string& code, size_t open) {
    const char opener = code[open];
    const char closer = opener == '(' ? ')' : opener == '[' ? ']' : '}';
    int depth = 0;
    for (size_t k = open; k < code.size(); ++k) {
        if (code[k] == opener) ++depth;
        if (code[k] == closer && --depth == 0) return k;
    }
    return std::string::npos;
}

size_t skipSpace(const std::string& code, size_t k) {
    while (k < code.size() && std::isspace(static_cast<unsigned char>(code[k]))) ++k;
    return k;
}

// The body braces of the function whose name ends at `nameEnd`: after its parameters, and for a
// constructor its initialisers (`m_x(…)`, `m_y{…}`), the first brace not opening an initialiser.
std::optional<std::pair<size_t, size_t>> bodyOf(const std::string& code, size_t nameEnd) {
    const size_t open = skipSpace(code, nameEnd);
    if (open >= code.size() || code[open] != '(') return std::nullopt;
    size_t k = matching(code, open);
    if (k == std::string::npos) return std::nullopt;
    for (++k; k < code.size(); ++k) {
        if (code[k] == ';') return std::nullopt;  // a declaration
        if (code[k] == '(') {
            k = matching(code, k);
            if (k == std::string::npos) return std::nullopt;
        } else if (code[k] == '{') {
            size_t before = k;
            while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
            const size_t end = matching(code, k);
            if (end == std::string::npos) return std::nullopt;
            if (before > 0 && isIdentifierChar(code[before - 1]) && code.compare(before >= 5 ? before - 5 : 0, 5, "const") != 0 &&
                code.compare(before >= 8 ? before - 8 : 0, 8, "override") != 0 &&
                code.compare(before >= 8 ? before - 8 : 0, 8, "noexcept") != 0) {
                k = end;  // a brace initialiser
                continue;
            }
            return std::pair{k, end};
        }
    }
    return std::nullopt;
}

// The root's text in the order it runs, each character with the line it stands on.
struct RootText {
    std::string code;
    std::vector<int> lineOf;
    void append(const std::string& source, const std::vector<int>& lines, size_t from, size_t to) {
        code.append(source, from, to - from);
        lineOf.insert(lineOf.end(), lines.begin() + long(from), lines.begin() + long(to));
    }
};

void readInto(RootText& root, const std::string& code, const std::vector<int>& lines, const std::string& cls,
              size_t from, size_t to, std::set<std::string>& entered) {
    static const std::regex buildCall(R"(^[ \t]*(\w+)\(\);)", std::regex::multiline);
    size_t at = from;
    auto begin = std::sregex_iterator(code.begin() + long(from), code.begin() + long(to), buildCall);
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const std::string definition = cls + "::" + name;
        size_t found = code.find(definition + "(");
        if (found == std::string::npos || entered.count(name)) continue;
        const auto body = bodyOf(code, found + definition.size());
        if (!body) continue;
        const size_t callAt = from + size_t(it->position(0));
        root.append(code, lines, at, callAt);
        entered.insert(name);
        readInto(root, code, lines, cls, body->first, body->second + 1, entered);
        at = callAt + size_t(it->length(0));
    }
    root.append(code, lines, at, to);
}

struct Closure {
    size_t start = 0;
    size_t end = 0;
};

// Every lambda of the text: its capture list, optional parameters and specifiers, then its body.
std::vector<Closure> closuresOf(const std::string& code) {
    std::vector<Closure> closures;
    for (size_t k = 0; k < code.size(); ++k) {
        if (code[k] != '[') continue;
        size_t before = k;
        while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
        const char prev = before > 0 ? code[before - 1] : ';';
        const bool afterReturn = before >= 6 && code.compare(before - 6, 6, "return") == 0;
        if (!(prev == '(' || prev == ',' || prev == '=' || prev == '{' || prev == ';' || afterReturn)) continue;
        const size_t close = matching(code, k);
        if (close == std::string::npos) continue;
        size_t next = skipSpace(code, close + 1);
        if (next < code.size() && code[next] == '(') {
            const size_t params = matching(code, next);
            if (params == std::string::npos) continue;
            next = skipSpace(code, params + 1);
        }
        while (next < code.size() && code[next] != '{' && code[next] != ';' && code[next] != ')' && code[next] != ',') ++next;
        if (next >= code.size() || code[next] != '{') continue;
        const size_t end = matching(code, next);
        if (end == std::string::npos) continue;
        closures.push_back({k, end});
    }
    return closures;
}

// The name the closure at `start` is stored under (`.name = [` or `name = [`), if any.
std::string storedUnder(const std::string& code, size_t start) {
    static const std::regex stored(R"(\.?(\w+)\s*=\s*$)");
    const size_t from = start >= 80 ? start - 80 : 0;
    std::smatch match;
    const std::string before = code.substr(from, start - from);
    return std::regex_search(before, match, stored) ? std::string(match[1]) : std::string();
}

struct Finding {
    std::string file;
    int line = 0;
    std::string member;
    int builtOn = 0;
};

// Checks one root file; its findings, in the order of the text.
std::optional<std::vector<Finding>> check(const fs::path& root, const std::string& file, const std::set<std::string>& excepted) {
    std::ifstream in(root / file);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string code = codeOnly(buffer.str());
    std::vector<int> lines(code.size());
    int line = 1;
    for (size_t k = 0; k < code.size(); ++k) {
        lines[k] = line;
        if (code[k] == '\n') ++line;
    }

    static const std::regex constructor(R"(\b(\w+)::\1\s*\()");
    std::smatch match;
    if (!std::regex_search(code, match, constructor)) return std::vector<Finding>{};
    const std::string cls = match[1];
    const size_t nameEnd = size_t(match.position(0) + match.length(0)) - 1;
    const auto body = bodyOf(code, nameEnd);
    if (!body) return std::vector<Finding>{};
    RootText text;
    std::set<std::string> entered;
    // The initialisers run first: they are part of the root's text, before the body.
    readInto(text, code, lines, cls, size_t(match.position(0)), body->second + 1, entered);

    const std::vector<Closure> closures = closuresOf(text.code);
    auto insideClosure = [&](size_t at) {
        return std::any_of(closures.begin(), closures.end(), [&](const Closure& c) { return at > c.start && at < c.end; });
    };
    std::map<std::string, size_t> builtAt;
    static const std::regex building(R"(\b(m_\w+)\s*(=[^=]|\(|\{))");
    for (auto it = std::sregex_iterator(text.code.begin(), text.code.end(), building); it != std::sregex_iterator(); ++it) {
        const size_t at = size_t(it->position(0));
        if (!insideClosure(at)) builtAt.emplace((*it)[1], at);
    }

    std::vector<Finding> findings;
    // Each step the root traces builds something before the next step begins.
    static const std::regex tracing(R"(\btrace\s*\()");
    std::vector<size_t> steps;
    for (auto it = std::sregex_iterator(text.code.begin(), text.code.end(), tracing); it != std::sregex_iterator(); ++it)
        if (!insideClosure(size_t(it->position(0)))) steps.push_back(size_t(it->position(0)));
    for (size_t i = 0; i < steps.size(); ++i) {
        const size_t next = i + 1 < steps.size() ? steps[i + 1] : text.code.size();
        const bool builds = std::any_of(builtAt.begin(), builtAt.end(), [&](const auto& b) {
            return b.second > steps[i] && b.second < next;
        });
        if (!builds) findings.push_back({file, text.lineOf[steps[i]], std::string(), 0});
    }
    std::set<std::pair<int, std::string>> told;
    static const std::regex named(R"(\bm_\w+)");
    for (const Closure& closure : closures) {
        if (excepted.count(storedUnder(text.code, closure.start))) continue;
        bool insideExcepted = false;
        for (const Closure& outer : closures)
            if (outer.start < closure.start && outer.end > closure.end && excepted.count(storedUnder(text.code, outer.start)))
                insideExcepted = true;
        if (insideExcepted) continue;
        const auto from = text.code.begin() + long(closure.start);
        const auto to = text.code.begin() + long(closure.end);
        for (auto it = std::sregex_iterator(from, to, named); it != std::sregex_iterator(); ++it) {
            const std::string member = (*it)[0];
            const auto built = builtAt.find(member);
            if (built == builtAt.end() || built->second < closure.start) continue;
            const int closureLine = text.lineOf[closure.start];
            if (!told.insert({closureLine, member}).second) continue;
            findings.push_back({file, closureLine, member, text.lineOf[built->second]});
        }
    }
    return findings;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: root-order-check <root> <file>... [--except NAME]...\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<std::string> files;
    std::set<std::string> excepted;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--except" && i + 1 < argc)
            excepted.insert(argv[++i]);
        else
            files.push_back(arg);
    }
    int count = 0;
    for (const std::string& file : files) {
        const auto findings = check(root, file, excepted);
        if (!findings) {
            std::cerr << file << ": cannot be read\n";
            return 2;
        }
        for (const Finding& f : *findings) {
            if (f.member.empty())
                std::cerr << f.file << ":" << f.line << ": a traced step that builds nothing before the next one\n";
            else
                std::cerr << f.file << ":" << f.line << ": a closure stored here names " << f.member
                          << ", which is built below it, on line " << f.builtOn << "\n";
            ++count;
        }
    }
    if (count == 0) return 0;
    std::cerr << count << (count == 1 ? " break" : " breaks")
              << " of the root's order: build what a closure names first, or hand both sides a small object built"
                 " before them; trace only a step that builds something.\n";
    return 1;
}

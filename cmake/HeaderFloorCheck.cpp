// Reads every #include line under <root>/src and fails when a file includes a header from a floor
// above its own. The link check cannot see this: a header-only record or interface compiles into
// any floor, since every floor has the whole of src/ on its include path. It also fails when a
// file outside Platform and App/LinuxEnvironment includes one of Platform's implementations.
//
//   header-floor-check <root> --floor 1 Base Platform --floor 2 ... --ground Base
//                      --program ScriptHelper Actions/ScriptHelperProtocol.h --program QuilloryMCPBridge
//
// --floor N lists the rooms on floor N; --ground names rooms that stand beneath the rest of their
// floor and use no other room (floor 0 here); --program names a separate program and the headers
// of the application it may share. The lists come from CMakeLists.txt, so the build has one of them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rules {
    std::map<std::string, int> floorOfRoom;
    std::map<std::string, std::set<std::string>> sharedWithProgram;
};

struct Include {
    int line = 0;
    std::string written;  // as it stands between the quotes or brackets
    bool quoted = false;
};

std::optional<Rules> parseRules(int argc, char** argv, fs::path& root) {
    Rules rules;
    std::set<std::string> ground;
    if (argc < 2) return std::nullopt;
    root = argv[1];
    std::string option;
    std::string current;  // the floor number or program the following names belong to
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--floor" || arg == "--program") {
            if (i + 1 >= argc) return std::nullopt;
            option = arg;
            current = argv[++i];
            if (option == "--program") rules.sharedWithProgram[current];
            continue;
        }
        if (arg == "--ground") {
            option = arg;
            continue;
        }
        if (option == "--floor") {
            try {
                rules.floorOfRoom[arg] = std::stoi(current);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        } else if (option == "--program") {
            rules.sharedWithProgram[current].insert(arg);
        } else if (option == "--ground") {
            ground.insert(arg);
        } else {
            return std::nullopt;
        }
    }
    for (const std::string& room : ground) {
        if (!rules.floorOfRoom.count(room)) return std::nullopt;
        rules.floorOfRoom[room] = 0;
    }
    return rules;
}

std::vector<Include> includesOf(const fs::path& file) {
    std::vector<Include> found;
    std::ifstream in(file);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        size_t at = text.find_first_not_of(" \t");
        if (at == std::string::npos || text[at] != '#') continue;
        at = text.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || text.compare(at, 7, "include") != 0) continue;
        at = text.find_first_not_of(" \t", at + 7);
        if (at == std::string::npos || (text[at] != '"' && text[at] != '<')) continue;
        const char close = text[at] == '"' ? '"' : '>';
        const size_t end = text.find(close, at + 1);
        if (end == std::string::npos) continue;
        found.push_back({number, text.substr(at + 1, end - at - 1), close == '"'});
    }
    return found;
}

std::string firstPart(const fs::path& relative) {
    return relative.empty() ? std::string() : relative.begin()->string();
}

class Checker {
public:
    Checker(fs::path root, Rules rules) : m_root(std::move(root)), m_src(m_root / "src"), m_rules(std::move(rules)) {}

    int run() {
        if (!fs::is_directory(m_src)) {
            std::cerr << m_src.string() << " is not a folder\n";
            return 2;
        }
        for (const auto& [program, shared] : m_rules.sharedWithProgram)
            for (const std::string& header : shared)
                if (!fs::is_regular_file(m_src / header))
                    fail("src/" + header + ": shared with " + program + " but not there");

        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_src)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp" || extension == ".hpp"))
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        size_t includes = 0;
        for (const fs::path& file : files) includes += checkFile(file);

        if (m_failures == 0) {
            std::cout << "Checked " << includes << " includes in " << files.size()
                      << " files: each stays on its own floor or below.\n";
            return 0;
        }
        std::cerr << m_failures << (m_failures == 1 ? " break" : " breaks")
                  << " of the floors: move a header down to the lowest floor that uses it, or pass what is"
                     " needed down as an interface.\n";
        return 1;
    }

private:
    size_t checkFile(const fs::path& file) {
        const fs::path relative = file.lexically_relative(m_src);
        const std::string room = firstPart(relative);
        const std::string shown = "src/" + relative.generic_string();
        if (relative.begin() == relative.end() || std::next(relative.begin()) == relative.end()) {
            fail(shown + ": stands in no room");
            return 0;
        }
        if (!m_rules.floorOfRoom.count(room) && !m_rules.sharedWithProgram.count(room)) {
            fail(shown + ": " + room + " stands on no floor");
            return 0;
        }
        const std::vector<Include> includes = includesOf(file);
        for (const Include& include : includes) {
            const std::optional<fs::path> target = resolve(file, include);
            if (!target) continue;
            const std::string where = shown + ":" + std::to_string(include.line) + ": includes \"" + include.written + "\"";
            std::string why = verdict(relative, *target);
            if (why.empty()) why = implementationVerdict(relative, *target);
            if (!why.empty()) fail(where + why);
        }
        return includes.size();
    }

    // The header below src/ that an include names, or nothing when it names an outside one.
    std::optional<fs::path> resolve(const fs::path& file, const Include& include) const {
        if (include.quoted) {
            const fs::path beside = (file.parent_path() / include.written).lexically_normal();
            if (fs::exists(beside)) {
                const fs::path relative = beside.lexically_relative(m_src);
                if (relative.empty() || firstPart(relative) == "..") return std::nullopt;
                return relative;
            }
        }
        const fs::path relative = fs::path(include.written).lexically_normal();
        const std::string room = firstPart(relative);
        if (m_rules.floorOfRoom.count(room) || m_rules.sharedWithProgram.count(room)) return relative;
        return std::nullopt;
    }

    // Why the file may not include the target, or nothing when it may.
    std::string verdict(const fs::path& from, const fs::path& target) const {
        const std::string fromRoom = firstPart(from);
        const std::string toRoom = firstPart(target);
        const std::string header = target.generic_string();

        for (const auto& [program, shared] : m_rules.sharedWithProgram) {
            // A header the application shares with a program must not pull in more of it.
            if (shared.count(from.generic_string()) && !shared.count(header) && toRoom != program)
                return ", but it is shared with " + program + ", which may have only " + listOf(shared);
        }
        if (const auto program = m_rules.sharedWithProgram.find(fromRoom); program != m_rules.sharedWithProgram.end()) {
            if (toRoom == fromRoom || program->second.count(header)) return {};
            return ", but " + fromRoom + " is a separate program and may include only its own headers" +
                   (program->second.empty() ? std::string() : " and " + listOf(program->second));
        }
        if (m_rules.sharedWithProgram.count(toRoom))
            return ", a header of the separate program " + toRoom + ", which shares no code with " + fromRoom;

        const int fromFloor = m_rules.floorOfRoom.at(fromRoom);
        const int toFloor = m_rules.floorOfRoom.at(toRoom);
        if (toFloor <= fromFloor) return {};
        return " from " + toRoom + " on floor " + std::to_string(toFloor) + ", above " + fromRoom + " on floor " +
               std::to_string(fromFloor);
    }

    // Why the file may not include a Platform implementation, or nothing when it may. Only
    // Platform itself and the one place that chooses the real implementations see them; the
    // rest of the program works with the interfaces beside them.
    static std::string implementationVerdict(const fs::path& from, const fs::path& target) {
        static const std::vector<std::string> kPrefixes = {"Linux",        "X11",      "Tesseract",
                                                           "PocketSphinx", "Hunspell", "Libzip"};
        static const std::string kModuleLoader = "Module";  // AudioInputModule, SecretServiceModule
        static const std::string kChooser = "App/LinuxEnvironment";
        if (firstPart(target) != "Platform" || firstPart(from) == "Platform") return {};
        if ((fs::path(from).replace_extension().generic_string()) == kChooser) return {};
        const std::string name = target.stem().string();
        const bool prefixed = std::any_of(kPrefixes.begin(), kPrefixes.end(),
                                          [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; });
        const bool loader = name.size() > kModuleLoader.size() &&
                            name.compare(name.size() - kModuleLoader.size(), kModuleLoader.size(), kModuleLoader) == 0;
        if (!prefixed && !loader) return {};
        return ", an implementation in Platform that only Platform and src/" + kChooser +
               " may include: use the interface it implements";
    }

    static std::string listOf(const std::set<std::string>& headers) {
        std::string joined;
        for (const std::string& header : headers) joined += (joined.empty() ? "\"" : ", \"") + header + "\"";
        return joined;
    }

    void fail(const std::string& message) {
        std::cerr << message << "\n";
        ++m_failures;
    }

    fs::path m_root;
    fs::path m_src;
    Rules m_rules;
    int m_failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path root;
    std::optional<Rules> rules = parseRules(argc, argv, root);
    if (!rules) {
        std::cerr << "usage: header-floor-check <root> --floor N ROOM... [--ground ROOM...] [--program NAME HEADER...]\n";
        return 2;
    }
    return Checker(root, std::move(*rules)).run();
}

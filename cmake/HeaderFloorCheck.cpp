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
// of the application it may share; --widget-kit N WIDGETS GUI says that Qt Widgets may be used from
// floor N up, its headers being those in the folder WIDGETS that the folder GUI (Qt Gui's) does not
// also hold. The lists come from CMakeLists.txt, so the build has one of them.
//
// Two rooms never include each other, on one floor or across: after the files, the check names one
// loop of includes through each room that stands in one.
#include <algorithm>
#include <deque>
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

struct WidgetKit {
    int floor = 0;                    // the lowest floor that may use Qt Widgets; 0 when not given
    std::set<std::string> headers;    // the names of Qt Widgets' own headers (<QMenu>, <QtWidgets>, …)
};

struct Rules {
    std::map<std::string, int> floorOfRoom;
    std::map<std::string, std::set<std::string>> sharedWithProgram;
    WidgetKit widgetKit;
};

std::set<std::string> fileNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    return names;
}

// "--widget-kit N WIDGETS GUI" at argv[at]: Qt Widgets' headers less the compatibility ones that
// forward to Qt Gui (qaction.h and the like stand in both).
bool parseWidgetKit(int argc, char** argv, int& at, WidgetKit& kit) {
    if (at + 3 >= argc) return false;
    try {
        kit.floor = std::stoi(argv[at + 1]);
    } catch (const std::exception&) {
        return false;
    }
    const fs::path widgets = argv[at + 2];
    const std::set<std::string> gui = fileNamesIn(argv[at + 3]);
    for (const std::string& name : fileNamesIn(widgets))
        if (!gui.count(name)) kit.headers.insert(name);
    at += 3;
    return !kit.headers.empty();
}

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
        if (arg == "--widget-kit") {
            if (!parseWidgetKit(argc, argv, i, rules.widgetKit)) return std::nullopt;
            option.clear();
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
        failOnRoomLoops();

        if (m_failures == 0) {
            std::cout << "Checked " << includes << " includes in " << files.size()
                      << " files: each stays on its own floor or below, and no two rooms include each other.\n";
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
            const std::string line = shown + ":" + std::to_string(include.line);
            const std::optional<fs::path> target = resolve(file, include);
            if (!target) {
                if (const std::string why = widgetVerdict(room, include); !why.empty()) fail(line + why);
                continue;
            }
            const std::string where = line + ": includes \"" + include.written + "\"";
            noteRoomInclude(room, firstPart(*target), where);
            std::string why = verdict(relative, *target);
            if (why.empty()) why = implementationVerdict(relative, *target);
            if (!why.empty()) fail(where + why);
        }
        return includes.size();
    }

    // Why a room below the widget kit may not include an outside header, or nothing when it may.
    std::string widgetVerdict(const std::string& room, const Include& include) const {
        const WidgetKit& kit = m_rules.widgetKit;
        const auto floor = m_rules.floorOfRoom.find(room);
        if (include.quoted || kit.floor == 0 || floor == m_rules.floorOfRoom.end() || floor->second >= kit.floor)
            return {};
        const fs::path written = fs::path(include.written).lexically_normal();
        const bool widgets = firstPart(written) == "QtWidgets" ||
                             (std::next(written.begin()) == written.end() && kit.headers.count(include.written));
        if (!widgets) return {};
        return ": includes <" + include.written + "> from Qt Widgets, but " + room + " on floor " +
               std::to_string(floor->second) + " stands below the widget kit on floor " + std::to_string(kit.floor);
    }

    // The first include seen from one room into another, kept for naming the loops they make.
    void noteRoomInclude(const std::string& from, const std::string& to, const std::string& where) {
        if (from != to) m_roomIncludes[from].try_emplace(to, where);
    }

    // Every room that stands in a loop of includes between rooms, and one shortest loop through it;
    // a loop already named is not named again from another of its rooms.
    void failOnRoomLoops() {
        std::set<std::string> named;
        for (const auto& [room, _] : m_roomIncludes) {
            if (named.count(room)) continue;
            const std::vector<std::string> loop = shortestLoopThrough(room);
            if (loop.empty()) continue;
            std::string path = loop.front();
            std::string where;
            for (size_t i = 1; i < loop.size(); ++i) {
                path += " -> " + loop[i];
                where += "\n    " + m_roomIncludes.at(loop[i - 1]).at(loop[i]);
            }
            for (const std::string& member : loop) named.insert(member);
            fail("rooms include each other in a loop, " + path + ":" + where);
        }
    }

    // The rooms from `start` back to it along the fewest includes, both ends named; empty when none.
    std::vector<std::string> shortestLoopThrough(const std::string& start) const {
        std::map<std::string, std::string> cameFrom;
        std::deque<std::string> waiting{start};
        while (!waiting.empty()) {
            const std::string room = waiting.front();
            waiting.pop_front();
            const auto out = m_roomIncludes.find(room);
            if (out == m_roomIncludes.end()) continue;
            for (const auto& [next, _] : out->second) {
                if (next == start) {
                    std::vector<std::string> loop{start};
                    for (std::string at = room; at != start; at = cameFrom.at(at)) loop.insert(loop.begin() + 1, at);
                    loop.push_back(start);
                    return loop;
                }
                if (cameFrom.try_emplace(next, room).second) waiting.push_back(next);
            }
        }
        return {};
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
    // room -> room it includes -> where it first does
    std::map<std::string, std::map<std::string, std::string>> m_roomIncludes;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path root;
    std::optional<Rules> rules = parseRules(argc, argv, root);
    if (!rules) {
        std::cerr << "usage: header-floor-check <root> --floor N ROOM... [--ground ROOM...] [--program NAME HEADER...]"
                     " [--widget-kit N WIDGETS-FOLDER GUI-FOLDER]\n";
        return 2;
    }
    return Checker(root, std::move(*rules)).run();
}

#include "LocalModel/UsableCores.h"

#include <QFile>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <thread>

namespace {

std::optional<std::string> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

template <class T>
std::optional<T> number(std::string_view text) {
    text = trimmed(text);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> limitOf(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    return double(quota) / double(period);
}

void tighten(std::optional<double>& limit, std::optional<double> level) {
    if (level && (!limit || *level < *limit)) limit = level;
}

// "/a/b" → "/a/b", "/a", "/": a limit set on any group above the process's also holds for it.
std::vector<std::string> groupAndAncestors(std::string path) {
    std::vector<std::string> out;
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (;;) {
        out.push_back(path.empty() ? std::string("/") : path);
        const size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos) break;
        path.erase(slash);
    }
    return out;
}

std::vector<int> affinityOfThisProcess() {
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            std::vector<int> out;
            for (int cpu = 0; cpu < cpus; ++cpu)
                if (CPU_ISSET_S(cpu, size, set)) out.push_back(cpu);
            CPU_FREE(set);
            return out;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;  // EINVAL: the kernel's mask is larger than ours
    }
    std::vector<int> all(std::max(1u, std::thread::hardware_concurrency()));
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    return all;
}

}  // namespace

std::vector<int> UsableCores::parseCpuList(std::string_view text) {
    std::vector<int> out;
    text = trimmed(text);
    if (text.empty()) return out;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const size_t dash = part.find('-');
        const auto first = number<int>(part.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : number<int>(part.substr(dash + 1));
        if (!first || !last || *first < 0 || *last < *first || *last - *first > (1 << 16)) return {};
        for (int cpu = *first; cpu <= *last; ++cpu) out.push_back(cpu);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<double> UsableCores::cgroupV2Limit(std::string_view cpuMax) {
    cpuMax = trimmed(cpuMax);
    const size_t space = cpuMax.find(' ');
    const std::string_view quota = cpuMax.substr(0, space);
    if (quota == "max") return std::nullopt;
    const auto q = number<long long>(quota);
    // The period may be left out; the kernel's default is 100 ms.
    const auto p = space == std::string_view::npos ? std::optional<long long>(100000)
                                                   : number<long long>(cpuMax.substr(space + 1));
    if (!q || !p) return std::nullopt;
    return limitOf(*q, *p);
}

std::optional<double> UsableCores::cgroupV1Limit(std::string_view quota, std::string_view period) {
    const auto q = number<long long>(quota);
    const auto p = number<long long>(period);
    if (!q || !p) return std::nullopt;
    return limitOf(*q, *p);
}

std::optional<double> UsableCores::cpuLimit(const QString& root) {
    const auto groups = readText(root + QStringLiteral("/proc/self/cgroup"));
    if (!groups) return std::nullopt;
    const QString mount = root + QStringLiteral("/sys/fs/cgroup");
    std::optional<double> limit;
    std::string_view lines = *groups;
    while (!lines.empty()) {
        const size_t newline = lines.find('\n');
        const std::string_view line = lines.substr(0, newline);
        lines = newline == std::string_view::npos ? std::string_view() : lines.substr(newline + 1);
        // "hierarchy:controllers:path"; the unified hierarchy has number 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(trimmed(line.substr(second + 1)));
        if (controllers.empty()) {
            // A hybrid system mounts the unified hierarchy beside the v1 ones.
            for (const QString& base : {mount, mount + QStringLiteral("/unified")})
                for (const std::string& group : groupAndAncestors(path))
                    if (const auto text = readText(base + QString::fromStdString(group) + QStringLiteral("/cpu.max")))
                        tighten(limit, cgroupV2Limit(*text));
            continue;
        }
        bool hasCpu = false;
        for (std::string_view rest = controllers; !rest.empty();) {
            const size_t comma = rest.find(',');
            hasCpu = hasCpu || rest.substr(0, comma) == "cpu";
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        if (!hasCpu) continue;
        // Mounted under the controllers' own name ("cpu,cpuacct"), often also under "cpu".
        QStringList bases{mount + QLatin1Char('/') + QString::fromUtf8(controllers.data(), int(controllers.size()))};
        if (controllers != "cpu") bases << mount + QStringLiteral("/cpu");
        for (const QString& base : bases) {
            for (const std::string& group : groupAndAncestors(path)) {
                const QString folder = base + QString::fromStdString(group == "/" ? std::string() : group);
                const auto quota = readText(folder + QStringLiteral("/cpu.cfs_quota_us"));
                const auto period = readText(folder + QStringLiteral("/cpu.cfs_period_us"));
                if (quota && period) tighten(limit, cgroupV1Limit(*quota, *period));
            }
        }
    }
    return limit;
}

int UsableCores::physicalCores(const std::vector<int>& cpus, const QString& root) {
    std::set<std::string> cores;
    for (int cpu : cpus) {
        const QString topology =
            root + QStringLiteral("/sys/devices/system/cpu/cpu") + QString::number(cpu) + QStringLiteral("/topology/");
        if (const auto siblings = readText(topology + QStringLiteral("thread_siblings_list"))) {
            const std::vector<int> list = parseCpuList(*siblings);
            if (!list.empty()) {
                cores.insert("s" + std::to_string(list.front()));
                continue;
            }
        }
        const auto core = readText(topology + QStringLiteral("core_id"));
        const auto package = readText(topology + QStringLiteral("physical_package_id"));
        if (core && number<int>(*core)) {
            const int packageId = package ? number<int>(*package).value_or(0) : 0;
            cores.insert("c" + std::to_string(packageId) + ":" + std::to_string(*number<int>(*core)));
            continue;
        }
        // Nothing said about this CPU: it counts as a core of its own.
        cores.insert("n" + std::to_string(cpu));
    }
    return int(cores.size());
}

int UsableCores::count(const std::vector<int>& allowedCpus, const QString& root) {
    int cores = allowedCpus.empty() ? 1 : physicalCores(allowedCpus, root);
    if (const auto limit = cpuLimit(root)) cores = std::min(cores, int(std::ceil(*limit - 1e-9)));
    return std::max(1, cores);
}

int UsableCores::detect() { return count(affinityOfThisProcess(), QStringLiteral("")); }

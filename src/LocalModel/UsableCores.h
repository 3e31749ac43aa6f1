#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

// How many threads the model's pool should run: one per physical core that this process may
// run on, and no more than its control group's CPU limit lets run at once. A second thread on
// a core's sibling, or a thread the limit throttles, only adds hand-offs to every row split.
//
// The rule reads the system's own files under a root folder (empty for the real system), so
// it can be tried on the answers of any machine.
class UsableCores {
public:
    // The cores for this process, as the pool's size: at least 1.
    static int detect();

    // The same rule for a given affinity (the CPU numbers the process may use) and root.
    static int count(const std::vector<int>& allowedCpus, const QString& root);

    // "0-3,8,10-11" → 0 1 2 3 8 10 11; an empty list for text that is not a CPU list.
    static std::vector<int> parseCpuList(std::string_view text);
    // cgroup v2 "cpu.max": "max 100000" has no limit, "200000 100000" is two cores.
    static std::optional<double> cgroupV2Limit(std::string_view cpuMax);
    // cgroup v1 "cpu.cfs_quota_us" and "cpu.cfs_period_us": a quota of -1 has no limit.
    static std::optional<double> cgroupV1Limit(std::string_view quota, std::string_view period);

    // The tightest CPU limit of the process's control group and the groups above it, in cores.
    static std::optional<double> cpuLimit(const QString& root);
    // The physical cores among `cpus`: CPUs that are hyper-thread siblings count once.
    static int physicalCores(const std::vector<int>& cpus, const QString& root);
};

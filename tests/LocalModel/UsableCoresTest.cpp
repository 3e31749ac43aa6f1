#include "LocalModel/UsableCores.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(UsableCores, ParsesCpuListsAndBothKindsOfCgroupLimit) {
    using List = std::vector<int>;
    const std::vector<std::pair<std::string, List>> lists{
        {"0", {0}},           {"0-3", {0, 1, 2, 3}},   {"0,4", {0, 4}},         {"0-1,8-9\n", {0, 1, 8, 9}},
        {"3,1,1", {1, 3}},    {"", {}},                {"3-1", {}},             {"a-b", {}},
        {"0,,1", {}},         {"-1", {}},
    };
    for (const auto& [text, expected] : lists) EXPECT_EQ(UsableCores::parseCpuList(text), expected) << text;

    const std::vector<std::pair<std::string, std::optional<double>>> v2{
        {"max 100000", std::nullopt}, {"max 100000\n", std::nullopt}, {"200000 100000", 2.0},
        {"150000 100000\n", 1.5},     {"50000", 0.5},                 {"0 100000", std::nullopt},
        {"nonsense", std::nullopt},   {"200000 0", std::nullopt},
    };
    for (const auto& [text, expected] : v2) EXPECT_EQ(UsableCores::cgroupV2Limit(text), expected) << text;

    EXPECT_EQ(UsableCores::cgroupV1Limit("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(UsableCores::cgroupV1Limit("300000\n", "100000\n"), 3.0);
    EXPECT_EQ(UsableCores::cgroupV1Limit("50000", "100000"), 0.5);
    EXPECT_EQ(UsableCores::cgroupV1Limit("", "100000"), std::nullopt);
}

// A machine's /proc and /sys files in a folder of their own.
class Machine {
public:
    Machine() { EXPECT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.path(); }

    void write(const QString& path, const std::string& text) {
        const QString full = m_dir.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
    }
    // CPUs 0 … cpus - 1; with `threadsPerCore` 2, CPU i and i + cpus / 2 share a core, as Linux
    // numbers them.
    void cpus(int cpus, int threadsPerCore) {
        const int cores = cpus / threadsPerCore;
        for (int cpu = 0; cpu < cpus; ++cpu) {
            const int core = cpu % cores;
            std::string siblings = std::to_string(core);
            for (int t = 1; t < threadsPerCore; ++t) siblings += "," + std::to_string(core + t * cores);
            write(topology(cpu) + "thread_siblings_list", siblings + "\n");
        }
    }
    static QString topology(int cpu) { return QStringLiteral("sys/devices/system/cpu/cpu%1/topology/").arg(cpu); }

private:
    QTemporaryDir m_dir;
};

std::vector<int> firstCpus(int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(i);
    return out;
}

TEST(UsableCores, SiblingsCountOnceAndOnlyTheAllowedCpusCount) {
    struct Case {
        const char* name;
        int cpus, threadsPerCore;
        std::vector<int> allowed;
        int expected;
    };
    const std::vector<Case> cases{
        {"every CPU, no siblings", 16, 1, firstCpus(16), 16},
        {"an affinity smaller than the machine", 16, 1, {0, 1, 2, 5, 9, 11}, 6},
        {"two threads per core", 8, 2, firstCpus(8), 4},
        {"both threads of one core", 8, 2, {0, 4}, 1},
        {"one thread of each of three cores", 8, 2, {0, 1, 6}, 3},
    };
    for (const Case& c : cases) {
        Machine machine;
        machine.cpus(c.cpus, c.threadsPerCore);
        EXPECT_EQ(UsableCores::count(c.allowed, machine.root()), c.expected) << c.name;
    }

    // Without sibling lists the core and package numbers tell; without either, a CPU is a core.
    Machine byCoreId;
    const std::vector<std::pair<int, int>> packageAndCore{{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 0}};
    for (int cpu = 0; cpu < int(packageAndCore.size()); ++cpu) {
        byCoreId.write(Machine::topology(cpu) + "core_id", std::to_string(packageAndCore[size_t(cpu)].second) + "\n");
        byCoreId.write(Machine::topology(cpu) + "physical_package_id",
                       std::to_string(packageAndCore[size_t(cpu)].first) + "\n");
    }
    EXPECT_EQ(UsableCores::count(firstCpus(6), byCoreId.root()), 3);
    Machine silent;
    EXPECT_EQ(UsableCores::count(firstCpus(5), silent.root()), 5);
    EXPECT_EQ(UsableCores::count({}, silent.root()), 1);
}

TEST(UsableCores, TheTightestCgroupLimitOfTheGroupOrItsAncestorsCaps) {
    struct Case {
        const char* name;
        std::string procCgroup;
        std::map<QString, std::string> files;  // under sys/fs/cgroup
        std::optional<double> limit;
        int expected;  // on 8 cores
    };
    const std::vector<Case> cases{
        {"v2, no limit", "0::/user.slice/app.scope\n", {{"user.slice/app.scope/cpu.max", "max 100000\n"}},
         std::nullopt, 8},
        {"v2, two cores", "0::/user.slice/app.scope\n", {{"user.slice/app.scope/cpu.max", "200000 100000\n"}}, 2.0,
         2},
        {"v2, a fraction rounds up", "0::/app\n", {{"app/cpu.max", "250000 100000\n"}}, 2.5, 3},
        {"v2, the limit of a group above",
         "0::/user.slice/app.scope\n",
         {{"user.slice/cpu.max", "100000 100000\n"}, {"user.slice/app.scope/cpu.max", "max 100000\n"}},
         1.0,
         1},
        {"v2, inside a container's namespace", "0::/\n", {{"cpu.max", "300000 100000\n"}}, 3.0, 3},
        {"v2, a group folder that is not mounted here", "0::/docker/abc\n", {{"cpu.max", "400000 100000\n"}}, 4.0, 4},
        {"v1, quota and period",
         "12:memory:/x\n4:cpu,cpuacct:/docker/abc\n0::/\n",
         {{"cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "600000\n"},
          {"cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
         6.0,
         6},
        {"v1, mounted as cpu only",
         "1:cpu:/\n",
         {{"cpu/cpu.cfs_quota_us", "150000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
         1.5,
         2},
        {"v1, no quota",
         "4:cpu,cpuacct:/\n",
         {{"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         std::nullopt,
         8},
        {"a limit above the cores leaves the cores", "0::/app\n", {{"app/cpu.max", "3200000 100000\n"}}, 32.0, 8},
    };
    for (const Case& c : cases) {
        Machine machine;
        machine.cpus(8, 1);
        machine.write(QStringLiteral("proc/self/cgroup"), c.procCgroup);
        for (const auto& [path, text] : c.files) machine.write(QStringLiteral("sys/fs/cgroup/") + path, text);
        EXPECT_EQ(UsableCores::cpuLimit(machine.root()), c.limit) << c.name;
        EXPECT_EQ(UsableCores::count(firstCpus(8), machine.root()), c.expected) << c.name;
    }
}

// On this machine: never more threads than the CPUs the process may run on.
TEST(UsableCores, ThisProcessGetsNoMoreThanItsAffinity) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    const int detected = UsableCores::detect();
    EXPECT_GE(detected, 1);
    EXPECT_LE(detected, CPU_COUNT(&set));
}

}  // namespace

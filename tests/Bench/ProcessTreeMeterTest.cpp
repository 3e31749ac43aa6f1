// The benchmarks' meter of another program's cost, over a fake /proc: the tree walk, the sums
// and the page-once union, and the pieces that read the kernel's text.
#include "ProcessTreeMeter.h"
#include "RunTimeWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr quint64 kPresent = quint64(1) << 63;
constexpr quint64 kSwapped = quint64(1) << 62;
constexpr quint64 kFilePage = quint64(1) << 61;
constexpr quint64 kExclusive = quint64(1) << 56;
constexpr quint64 kSoftDirty = quint64(1) << 55;

QByteArray entries(const QList<quint64>& list) {
    QByteArray out;
    for (quint64 e : list) out.append(reinterpret_cast<const char*>(&e), 8);
    return out;
}

QByteArray rollup(int pssKb) {
    return QStringLiteral("556d5d7f9000-7fff2a047000 ---p 00000000 00:00 0                          [rollup]\n"
                          "Rss:                4036 kB\n"
                          "Pss:               %1 kB\n"
                          "Pss_Dirty:           627 kB\n"
                          "Pss_Anon:            627 kB\n"
                          "Shared_Clean:       3020 kB\n")
        .arg(pssKb)
        .toUtf8();
}

// A /proc of a few processes: each with its threads' schedstat and children, its smaps_rollup,
// and a maps and pagemap of its own.
class FakeProc {
public:
    QString root() const { return m_dir.path(); }
    void process(qint64 pid, const QList<qint64>& threads, const QList<qint64>& children, int pssKb) {
        write(pid, QStringLiteral("smaps_rollup"), rollup(pssKb));
        for (qint64 tid : threads) {
            const QString task = QStringLiteral("task/%1/").arg(tid);
            QByteArray kids;
            if (tid == pid)
                for (qint64 child : children) kids += QByteArray::number(child) + ' ';
            write(pid, task + QStringLiteral("children"), kids);
            write(pid, task + QStringLiteral("schedstat"), QByteArray::number(tid * 1000) + " 5 7\n");
        }
    }
    // Pages at the given page numbers, mapped in one range from the first to the last.
    void pages(qint64 pid, quint64 firstPage, const QList<quint64>& pagemap) {
        const quint64 page = quint64(sysconf(_SC_PAGESIZE));
        write(pid, QStringLiteral("maps"),
              QStringLiteral("%1-%2 r--p 00000000 08:01 1234  /usr/lib/libfake.so\n"
                             "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0  [vsyscall]\n")
                  .arg(firstPage * page, 0, 16)
                  .arg((firstPage + quint64(pagemap.size())) * page, 0, 16)
                  .toUtf8());
        write(pid, QStringLiteral("pagemap"), QByteArray(qsizetype(firstPage * 8), '\0') + entries(pagemap));
    }

private:
    void write(qint64 pid, const QString& name, const QByteArray& bytes) {
        const QString path = QStringLiteral("%1/%2/%3").arg(m_dir.path()).arg(pid).arg(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir m_dir;
};

TEST(ProcessTreeMeter, WalksTheTreeAndSumsItsProportionalSizesAndThreads) {
    FakeProc proc;
    proc.process(100, {100, 101}, {200}, 759);
    proc.process(200, {200}, {300}, 41);
    proc.process(300, {300, 301, 302}, {}, 200);
    proc.process(400, {400}, {}, 9999);  // not in the tree

    const ProcessTreeMeter meter(100, proc.root());
    EXPECT_EQ(meter.processes(), (QList<qint64>{100, 200, 300}));
    EXPECT_EQ(meter.pssBytes(), (759 + 41 + 200) * 1024);
    const QHash<qint64, qint64> runTimes = meter.threadRunTimes();
    EXPECT_EQ(runTimes.size(), 6);
    EXPECT_EQ(runTimes.value(301), 301000);
    EXPECT_FALSE(runTimes.contains(400));

    // A tree whose root has ended costs nothing.
    EXPECT_TRUE(ProcessTreeMeter(555, proc.root()).processes().isEmpty());
    EXPECT_EQ(ProcessTreeMeter(555, proc.root()).pssBytes(), 0);
}

TEST(ProcessTreeMeter, CountsAPageTwoProcessesMapOnce) {
    FakeProc proc;
    proc.process(100, {100}, {200}, 1);
    proc.process(200, {200}, {}, 1);
    // Frame 7 is mapped by both (a shared library page); the flag bits around the frame number
    // are not part of it; pages not present, or swapped out, are not resident.
    proc.pages(100, 16, {kPresent | 5, kPresent | kFilePage | kExclusive | 7, 0, kSwapped | 9});
    proc.pages(200, 40, {kPresent | kFilePage | kSoftDirty | 7, kPresent | 11, kSwapped | 5});

    const qint64 page = sysconf(_SC_PAGESIZE);
    EXPECT_EQ(ProcessTreeMeter(100, proc.root()).pageOnceBytes(), 3 * page);  // frames 5, 7, 11
    EXPECT_EQ(ProcessTreeMeter(200, proc.root()).pageOnceBytes(), 2 * page);  // frames 7, 11
}

TEST(ProcessTreeMeter, GivesNoPageOnceFigureWhenTheFrameNumbersAreHidden) {
    // Anyone but root reads every frame number as 0.
    FakeProc proc;
    proc.process(100, {100}, {}, 1);
    proc.pages(100, 16, {kPresent, kPresent | kFilePage, kPresent});
    EXPECT_FALSE(ProcessTreeMeter(100, proc.root()).pageOnceBytes().has_value());

    FakeProc empty;  // nothing mapped, nothing to say
    empty.process(100, {100}, {}, 1);
    EXPECT_FALSE(ProcessTreeMeter(100, empty.root()).pageOnceBytes().has_value());
}

TEST(ProcessTreeMeter, ReadsTheKernelsText) {
    EXPECT_EQ(ProcessTreeMeter::pssKilobytes(rollup(759)), 759);
    EXPECT_EQ(ProcessTreeMeter::pssKilobytes("Rss: 10 kB\nPss_Anon: 3 kB\n"), std::nullopt);  // no Pss line
    EXPECT_EQ(ProcessTreeMeter::pssKilobytes("Pss: lots kB\n"), std::nullopt);
    EXPECT_EQ(ProcessTreeMeter::pssKilobytes(""), std::nullopt);

    EXPECT_EQ(ProcessTreeMeter::runTimeNanoseconds("144938947 45697824 303\n"), 144938947);
    EXPECT_EQ(ProcessTreeMeter::runTimeNanoseconds("0 0 0\n"), 0);
    EXPECT_EQ(ProcessTreeMeter::runTimeNanoseconds(""), std::nullopt);
    EXPECT_EQ(ProcessTreeMeter::runTimeNanoseconds("12 34\n"), std::nullopt);  // not a schedstat line

    EXPECT_EQ(ProcessTreeMeter::childIds("13219 4567 \n"), (QList<qint64>{13219, 4567}));
    EXPECT_TRUE(ProcessTreeMeter::childIds("").isEmpty());

    const auto ranges = ProcessTreeMeter::mappedRanges(
        "556d5d7f9000-556d5d7fb000 r--p 00000000 08:01 131 /usr/bin/bash\n"
        "7ffd1c9a1000-7ffd1c9c2000 rw-p 00000000 00:00 0                          [stack]\n"
        "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n"
        "not a line\n");
    ASSERT_EQ(ranges.size(), 3);
    EXPECT_EQ(ranges[0].start, 0x556d5d7f9000u);
    EXPECT_EQ(ranges[0].end, 0x556d5d7fb000u);
    EXPECT_EQ(ranges[2].end, 0xffffffffff601000u);
}

TEST(RunTimeWindow, CountsWhatEachThreadRanInTheWindowAndKeepsEndedThreads) {
    RunTimeWindow window;
    window.sample({{1, 100}, {2, 50}});
    EXPECT_EQ(window.spentNanoseconds(), 0);
    window.sample({{1, 130}, {2, 50}, {3, 20}});  // thread 3 was born in the window
    window.sample({{1, 160}, {3, 25}});           // thread 2 ended
    EXPECT_EQ(window.spentNanoseconds(), 60 + 0 + 25);
    EXPECT_EQ(window.endedThreads(), 1);
    window.sample({{1, 160}, {3, 25}});
    EXPECT_EQ(window.endedThreads(), 1);
}

}  // namespace

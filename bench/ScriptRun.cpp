// The cost of one script run (a fresh engine in the script helper, a small transform), the
// program's resident memory after hostile scripts, and the cost of turning 200 custom actions
// into runnable ones. A timed run that does not give the transform's output fails the bench:
// a helper that answers at once with an error is not a fast run.
#include "BenchMode.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Actions/ScriptRunner.h"
#include "Platform/Logger.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>
#include <cstdio>

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// One run and its time in milliseconds.
std::pair<double, ScriptResult> runOnce(const ScriptRunner& runner, const QString& source) {
    QElapsedTimer timer;
    timer.start();
    std::optional<ScriptResult> outcome;
    QEventLoop loop;
    auto task = [&]() -> QCoro::Task<> {
        outcome = co_await runner.run(source, QStringLiteral("hello world"));
        loop.quit();
    };
    auto running = task();
    if (!outcome) loop.exec();
    return {timer.nsecsElapsed() / 1e6, *outcome};
}

// The time of a run that gave the small transform's output; nothing, with the reason printed, otherwise.
std::optional<double> timedRun(const ScriptRunner& runner, const QString& source) {
    const auto [ms, result] = runOnce(runner, source);
    if (result.isSuccess() && result.output() == QStringLiteral("HELLO WORLD")) return ms;
    std::fprintf(stderr, "the script run did not give its output: %s\n",
                 result.isSuccess() ? qPrintable(QStringLiteral("\"%1\"").arg(result.output()))
                                    : qPrintable(result.error()->description()));
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    Logger::setEchoToStandardError(false);
    QCoreApplication app(argc, argv);
    SystemClock clock;
    ScriptRunner runner(testing_support::scriptHelperProgram(), clock);
    runner.prepare();

    const QString source = QStringLiteral("function transform(input) { return input.toUpperCase(); }");
    if (!timedRun(runner, source)) return 1;  // warm-up
    const int runs = BenchMode::pick(50, 5);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto ms = timedRun(runner, source);
        if (!ms) return 1;
        times.push_back(*ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("script run through the helper, back to back (fresh engine, small transform): median %.2f ms, worst %.2f ms "
                "over %d runs\n",
                times[runs / 2], times.back(), runs);
    // Copies come apart in time: between two, the helper has made the next run's engine.
    times.clear();
    for (int i = 0; i < runs; ++i) {
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
        const auto ms = timedRun(runner, source);
        if (!ms) return 1;
        times.push_back(*ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("script run through the helper, one per copy: median %.2f ms, worst %.2f ms over %d runs "
                "(aim: median under 10 ms)\n",
                times[runs / 2], times.back(), runs);

    const long before = residentKiB();
    const char* hostile[] = {
        "function transform(i){var a=[];for(var k=0;k<20000;k++)a=[a];return String(a)+i}",
        "function transform(i){var p={};for(var k=0;k<200000;k++)p=new Proxy(p,{});return String(p.x)+i}",
        "function transform(i){var r=new RegExp('('.repeat(100000)+')'.repeat(100000));return String(r.test(i))}",
        "function transform(i){var a=[];a.length=2**32-1;a.fill(1);return i}",
        "function transform(i){return \"x\".repeat(2**30)+i}",
    };
    for (int round = 0; round < BenchMode::pick(3, 1); ++round)
        for (const char* script : hostile) runOnce(runner, QString::fromUtf8(script));
    const long after = residentKiB();
    std::printf("resident memory after the hostile scripts: %ld KiB before, %ld KiB after (%+ld KiB; aim: within 10 MB)\n",
                before, after, after - before);

    UserDefaults defaults;
    ActionSequenceStore sequences(defaults, home.filePath(QStringLiteral("action-sequences.json")));
    CustomActionStore store(sequences, defaults, home.filePath(QStringLiteral("custom-actions.json")));
    for (int i = 0; i < 200; ++i) {
        CustomActionStore::Fields f;
        f.name = QStringLiteral("Action %1").arg(i);
        f.prompt = (i % 3 == 0) ? QStringLiteral("Search the web for {{text}}")
                                : QStringLiteral("Rewrite this politely and look up nothing, item %1").arg(i);
        if (i % 4 == 0) f.script = source;
        f.envelope = i % 5 == 0;
        store.add(f);
    }
    const int rounds = 20;
    QElapsedTimer timer;
    timer.start();
    qsizetype count = 0;
    for (int i = 0; i < rounds; ++i) count += store.buildTextActions().size();
    std::printf("buildTextActions() for 200 custom actions: %.2f ms per build (%lld actions built)\n",
                timer.nsecsElapsed() / 1e6 / rounds, static_cast<long long>(count / rounds));
    return 0;
}

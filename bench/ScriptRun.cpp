// The cost of one script run (a fresh engine on its worker thread, a small transform) and of
// turning 200 custom actions into runnable ones.
#include "Actions/CustomActionStore.h"
#include "Actions/ScriptRunner.h"
#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

double runOnce(const QString& source) {
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    QEventLoop loop;
    auto task = [&]() -> QCoro::Task<> {
        ScriptResult result = co_await ScriptRunner::run(source, QStringLiteral("hello world"));
        if (!result.isSuccess()) std::fprintf(stderr, "run failed: %s\n", qPrintable(result.error()->description()));
        done = true;
        loop.quit();
    };
    auto running = task();
    if (!done) loop.exec();
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    Logger::setEchoToStandardError(false);
    QCoreApplication app(argc, argv);

    const QString source = QStringLiteral("function transform(input) { return input.toUpperCase(); }");
    runOnce(source);  // warm-up
    const int runs = 50;
    double total = 0, worst = 0;
    for (int i = 0; i < runs; ++i) {
        const double ms = runOnce(source);
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("script run (fresh engine, small transform): mean %.2f ms, worst %.2f ms over %d runs (aim: under 10 ms)\n",
                total / runs, worst, runs);

    CustomActionStore store(home.filePath(QStringLiteral("custom-actions.json")));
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

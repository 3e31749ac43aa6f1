// Ollama engine streaming: how long a chat line takes from leaving a local fake server to its
// snapshot reaching the consumer, and the memory a 100,000-token reply costs.
#include "Providers/OllamaResolveCache.h"
#include "../tests/support/FakeOllamaServer.h"

#include "Platform/Logger.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Providers/OllamaProvider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Consumes the stream, keeping only the latest snapshot (as every consumer does).
QCoro::Task<> consume(SnapshotStream stream, std::function<void(const QString&)> onSnapshot, bool* done) {
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            onSnapshot(*it);
            co_await ++it;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stream failed: %s\n", e.what());
    }
    *done = true;
}

void runUntil(const bool& done) {
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    SystemClock clock;
    UserDefaults defaults;
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("bench"));
    OllamaResolveCache cache;
    QNetworkAccessManager network;
    OllamaProvider engine(cache, clock, defaults, network);
    const TransformRequest request{QStringLiteral("Repeat."), QStringLiteral("go"), std::nullopt};

    // Latency: lines 5 ms apart, so each one is measured on its own.
    {
        FakeOllamaServer server;
        defaults.set(QStringLiteral("ollamaHost"), server.baseAddress());
        const int lines = 300;
        for (int i = 0; i < lines; ++i) server.chat.lines.push_back({FakeOllamaServer::contentLine(QStringLiteral("tok ")), 5});
        server.chat.lines.push_back({FakeOllamaServer::doneLine(), 5});
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> sentAt(lines + 1, 0);
        std::vector<double> delays;
        server.onLineWritten = [&](int index) { sentAt[index] = clock.nsecsElapsed(); };
        int seen = 0;
        bool done = false;
        auto task = consume(engine.transform(request), [&](const QString&) {
            delays.push_back(double(clock.nsecsElapsed() - sentAt[seen]) / 1e6);
            ++seen;
        }, &done);
        runUntil(done);
        std::sort(delays.begin(), delays.end());
        if (delays.empty()) {
            std::printf("latency: no snapshots\n");
        } else {
            std::printf("line to snapshot, %zu lines: median %.3f ms, p95 %.3f ms, max %.3f ms (aim: median under 2 ms)\n",
                        delays.size(), delays[delays.size() / 2], delays[delays.size() * 95 / 100], delays.back());
        }
    }

    // Memory: 100,000 tokens sent as fast as the socket takes them.
    {
        FakeOllamaServer server;
        defaults.set(QStringLiteral("ollamaHost"), server.baseAddress());
        const int tokens = 100000;
        for (int i = 0; i < tokens; ++i) server.chat.lines.push_back({FakeOllamaServer::contentLine(QStringLiteral("tok ")), 0});
        server.chat.lines.push_back({FakeOllamaServer::doneLine(), 0});
        const long before = residentKiB();
        long highest = before;
        qsizetype finalLength = 0;
        int snapshots = 0;
        QString kept;
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        auto task = consume(engine.transform(request), [&](const QString& s) {
            kept = s;
            finalLength = s.size();
            if (++snapshots % 5000 == 0) highest = std::max(highest, residentKiB());
        }, &done);
        runUntil(done);
        highest = std::max(highest, residentKiB());
        std::printf("100,000-token reply: %d snapshots, %lld characters in %.0f ms; resident memory %ld KiB before, "
                    "highest %ld KiB while streaming (+%ld KiB; the script itself holds %lld KiB of lines), peak %ld KiB\n",
                    snapshots, (long long)finalLength, double(timer.nsecsElapsed()) / 1e6, before, highest,
                    highest - before, (long long)(server.chat.lines.size() * server.chat.lines.front().text.size() / 1024),
                    peakKiB());
    }
    return 0;
}

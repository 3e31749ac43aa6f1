// Download throughput of our hub client from a hub of our own on the loopback, and the
// model store's CPU use while a download waits on the network.
#include "BenchMode.h"
#include "Providers/ModelHubClient.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Providers/MLXModelStore.h"

#include "../tests/support/FakeModelHub.h"
#include "../tests/support/FakeModelHub.cpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QCoro::Task<> download(ModelHubClient& client, QString& error, bool& done) {
    try {
        const QString repository = QString::fromLatin1("owner/bench");
        const QStringList patterns{QString::fromLatin1("*.safetensors")};
        co_await client.snapshot(repository, QString::fromLatin1("rev"), patterns, 8, {}, CancellationToken());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    done = true;
}

void spin(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
    QCoreApplication app(argc, argv);
    SystemClock clock;
    UserDefaults defaults;

    // Throughput: one 200 MB file.
    {
        const qint64 kSize = BenchMode::pick(200LL, 8LL) * 1024 * 1024;
        FakeModelHub hub("owner/bench", "rev");
        QByteArray body(kSize, Qt::Uninitialized);
        for (qint64 i = 0; i < kSize; i += 4096) body[i] = char(i >> 12);
        hub.addFile("model.safetensors", body);
        if (!hub.start()) return 1;
        ModelHubClient client(home.path() + "/cache", hub.endpoint());
        bool done = false;
        QString error;
        QElapsedTimer timer;
        timer.start();
        auto task = download(client, error, done);
        spin([&] { return done; });
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!error.isEmpty()) {
            std::printf("download failed: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("fake-hub download of %lld MB: %.2f s, %.0f MB/s (aim: over 200 MB/s)\n", kSize >> 20, seconds,
                    kSize / 1048576.0 / seconds);
    }

    // Idle CPU: the store downloading while the hub holds the body back.
    {
        FakeModelHub hub(QString::fromLatin1(MLXModelStore::kRepositoryId), QString::fromLatin1(MLXModelStore::kRevision));
        FakeModelHub::File stalled{QByteArray(4 << 20, 'w')};
        stalled.stall = true;
        hub.setFile("model.safetensors", stalled);
        if (!hub.start()) return 1;
        MLXModelStore::Options options;
        options.hubEndpoint = hub.endpoint();
        options.clock = &clock;
        options.defaults = &defaults;
        MLXModelStore store(options);
        store.download();
        spin([&] { return hub.stalledReplies() == 1; });
        const double cpuBefore = cpuSeconds();
        QElapsedTimer timer;
        timer.start();
        QEventLoop idle;  // sleeps in the event loop, so only our own work uses the CPU
        QTimer::singleShot(BenchMode::pick(5000, 500), &idle, &QEventLoop::quit);
        idle.exec();
        const double wall = timer.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpuBefore;
        std::printf("store idle CPU while downloading: %.3f%% of one core over %.1f s (progress tick every second)\n",
                    100.0 * cpu / wall, wall);
        store.cancelDownload();
        hub.releaseStalled();
    }
    return 0;
}

// Where the program's start-up memory goes: the machine's facilities and the coordinator are
// built as main() builds them, and the resident memory (/proc/self/statm) is read at every step
// the coordinator traces; the steps that add the most are listed. Runs on an X11 display
// (make bench), with the throw-away folders of the bench environment.
#include "App/AppCoordinator.h"
#include "App/LinuxEnvironment.h"
#include "Base/AllocatorSettings.h"
#include "Platform/DisplaySession.h"
#include "Platform/Logger.h"
#include "X11Display.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Resident pages and, of those, the ones backed by files (the program's and libraries' code and
// read-only data, fonts), from /proc/self/statm.
struct Resident {
    qint64 total = 0, shared = 0;
};

Resident resident() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> fields = f.readAll().split(' ');
    if (fields.size() < 3) return {};
    const qint64 page = sysconf(_SC_PAGESIZE);
    return {fields[1].toLongLong() * page, fields[2].toLongLong() * page};
}

double mb(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

struct Step {
    QString name;
    qint64 grew = 0, grewShared = 0;
};

}  // namespace

int main(int argc, char** argv) {
    AllocatorSettings::apply();  // as main() does
    QApplication app(argc, argv);
    if (!onX11Display()) return 1;
    QApplication::setQuitOnLastWindowClosed(false);
    Logger::setEchoToStandardError(false);

    std::vector<Step> steps;
    Resident last = resident();
    const Resident first = last;
    QString current = QStringLiteral("application object");
    const auto probe = [&](const QString& next) {
        const Resident now = resident();
        steps.push_back({current, now.total - last.total, now.shared - last.shared});
        last = now;
        current = next;
    };

    probe(QStringLiteral("machine facilities"));
    auto machine = std::make_unique<LinuxEnvironment>();
    probe(QStringLiteral("coordinator's own stores"));
    AppCoordinator::Environment env;
    // The session main() finds: the bench environment's display is X11.
    DisplaySession session(DisplaySession::isWayland(QProcessEnvironment::systemEnvironment()));
    env.displaySession = &session;
    env.trace = probe;
    auto coordinator = std::make_unique<AppCoordinator>(machine->fill(std::move(env)));
    probe(QStringLiteral("start.end"));
    coordinator->start();
    probe(QStringLiteral("first events"));
    // The first turns of the event loop (the tray icon, the hot keys, the first poll).
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    probe(QString());

    std::printf("start-up resident memory: %.1f MB before the program's own code, %.1f MB after start and 1 s of events "
                "(+%.1f MB, of which %.1f MB file-backed pages)\n",
                mb(first.total), mb(last.total), mb(last.total - first.total), mb(last.shared - first.shared));
    std::printf("  the steps that added most (of which file-backed):\n");
    std::vector<Step> sorted = steps;
    std::sort(sorted.begin(), sorted.end(), [](const Step& a, const Step& b) { return a.grew > b.grew; });
    for (size_t i = 0; i < std::min<size_t>(10, sorted.size()); ++i)
        if (sorted[i].grew > 0)
            std::printf("  %-28s +%.2f MB (%.2f MB)\n", qPrintable(sorted[i].name), mb(sorted[i].grew), mb(sorted[i].grewShared));
    coordinator.reset();
    machine.reset();
    return 0;
}

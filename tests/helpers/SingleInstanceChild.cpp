// Started in pairs by the single-instance test: waits for a byte on standard input (so both
// of a pair go at the same moment), then claims the instance under KEY or hands URL to it.
// Prints "instance" or "handed"; an instance prints "got URL" for each link handed to it and
// ends without removing its socket, the way a killed instance leaves it.
#include "App/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: single_instance_child KEY URL\n");
        return 2;
    }
    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) != 1) return 2;
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.claimOrHandOff({QUrl(QString::fromLocal8Bit(argv[2]))})) {
        std::printf("handed\n");
        return 0;
    }
    std::printf("instance\n");
    std::fflush(stdout);
    QObject::connect(&instance, &SingleInstance::urlsHandedOver, [](const QList<QUrl>& urls) {
        for (const QUrl& url : urls) std::printf("got %s\n", url.toEncoded().constData());
        std::fflush(stdout);
        _exit(0);
    });
    QTimer::singleShot(3000, [] { _exit(0); });
    return app.exec();
}

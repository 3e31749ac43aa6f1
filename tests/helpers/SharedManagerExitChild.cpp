// Started by the network test: sends a request through the shared network access to a server
// that takes the connection and never answers, ends its application object with the request
// still open, then prints the name of every thread left running, one a line.
#include "Providers/HttpExchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QStringList>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    {
        QCoreApplication app(argc, argv);
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost)) return 2;
        HttpExchange::sharedManager().get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()))));
        // The request is open once the server holds its connection.
        QEventLoop loop;
        QObject::connect(&server, &QTcpServer::newConnection, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
        if (loop.exec() != 0) return 3;
    }
    // A finished thread leaves the process list a moment after its owner has seen it end; one
    // still serving its event loop never does.
    const auto threads = [] {
        QStringList names;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly)) names.append(QString::fromUtf8(comm.readAll()).trimmed());
        }
        return names;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threads().size() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const QString& name : threads()) std::printf("%s\n", qPrintable(name));
    return 0;
}

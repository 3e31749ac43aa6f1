// Started by the network test: holds the network access as main() does (inside the application
// object's life, ended before it), sends a request through it to a server that takes the
// connection and never answers, ends its application object with the request still open,
// prints "ended" and holds until a byte comes on standard input, so the test can look at the
// threads left running.

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv) {
    {
        QCoreApplication app(argc, argv);
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost)) return 2;
        QNetworkAccessManager network;
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()))));
        // The request is open once the server holds its connection.
        QEventLoop loop;
        QObject::connect(&server, &QTcpServer::newConnection, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
        if (loop.exec() != 0) return 3;
    }
    std::printf("ended\n");
    std::fflush(stdout);
    char go = 0;
    return ::read(STDIN_FILENO, &go, 1) == 1 ? 0 : 4;
}

// Owns org.freedesktop.secrets on the session bus it is given and answers every call to it in
// one of two ways: "silent" takes each call and never replies (a keyring waiting on a prompt
// nobody sees), "errors" replies to each with the error a keyring without a login collection
// gives. Prints "ready" once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

class Keyring final : public QDBusVirtualObject {
public:
    explicit Keyring(bool silent) : m_silent(silent) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (m_silent) return true;  // taken, never answered
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
            QStringLiteral("Object does not exist at path “/org/freedesktop/secrets/collection/login”")));
        return true;
    }

private:
    bool m_silent;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    if (mode != QStringLiteral("silent") && mode != QStringLiteral("errors")) {
        std::fprintf(stderr, "usage: fake_secret_service silent|errors\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Keyring keyring(mode == QStringLiteral("silent"));
    if (!bus.registerVirtualObject(QStringLiteral("/"), &keyring, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.secrets: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// Owns org.freedesktop.secrets on the session bus it is given and answers every call to it in
// one of these ways: "silent" takes each call and never replies (a keyring waiting on a prompt
// nobody sees), "errors" replies to each with the error a keyring without a login collection
// gives; "prompt-accept <ms>" and "prompt-dismiss <ms>" speak enough of the Secret Service to
// store an item (plain sessions, SearchItems, CreateItem) and ask through a prompt object, as a
// locked keyring does, whose Completed signal comes the given time after its Prompt call, with
// the item or dismissed; "prompt-hold" holds its prompt open until a line "accept" comes on its
// standard input, as a user who answers when the test says. Prints "ready" once it owns the
// name, "prompting" when a prompt opens, and "stored " and the secret when an item is stored.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

const QString kService = QStringLiteral("/org/freedesktop/secrets");
const QString kSession = QStringLiteral("/org/freedesktop/secrets/session/1");
const QString kPrompt = QStringLiteral("/org/freedesktop/secrets/prompt/1");
const QString kItem = QStringLiteral("/org/freedesktop/secrets/collection/login/1");

class Keyring final : public QDBusVirtualObject {
public:
    enum class Mode { silent, errors, promptAccept, promptDismiss, promptHold };
    Keyring(Mode mode, int delayMs) : m_mode(mode), m_delay(delayMs) {}
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (m_mode == Mode::silent) return true;  // taken, never answered
        if (m_mode == Mode::errors) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                QStringLiteral("Object does not exist at path “/org/freedesktop/secrets/collection/login”")));
            return true;
        }
        const QString member = message.member();
        const QString path = message.path();
        if (member == QLatin1String("GetAll")) {
            QVariantMap properties;
            if (path == kService) properties.insert(QStringLiteral("Collections"), QVariant::fromValue(QList<QDBusObjectPath>()));
            connection.send(message.createReply(QVariant::fromValue(properties)));
        } else if (member == QLatin1String("OpenSession")) {
            // Only plain sessions: the client then asks again for one.
            if (message.arguments().value(0).toString() != QLatin1String("plain"))
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                         QStringLiteral("Only plain sessions here")));
            else
                connection.send(message.createReply(
                    {QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(QDBusObjectPath(kSession))}));
        } else if (member == QLatin1String("SearchItems")) {
            QList<QDBusObjectPath> unlocked;
            if (!m_stored.isNull()) unlocked.append(QDBusObjectPath(kItem));
            connection.send(message.createReply(
                {QVariant::fromValue(unlocked), QVariant::fromValue(QList<QDBusObjectPath>())}));
        } else if (member == QLatin1String("CreateItem")) {
            const QDBusArgument secret = message.arguments().value(1).value<QDBusArgument>();
            QDBusObjectPath session;
            QByteArray parameters;
            QString contentType;
            secret.beginStructure();
            secret >> session >> parameters >> m_pending >> contentType;
            secret.endStructure();
            m_completed = false;
            connection.send(message.createReply(
                {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))), QVariant::fromValue(QDBusObjectPath(kPrompt))}));
        } else if (member == QLatin1String("Prompt") && path == kPrompt) {
            connection.send(message.createReply());
            std::printf("prompting\n");
            std::fflush(stdout);
            if (m_mode == Mode::promptHold)
                m_held = connection;
            else
                QTimer::singleShot(m_delay, [this, connection] { complete(connection, m_mode == Mode::promptDismiss); });
        } else if (member == QLatin1String("Dismiss") && path == kPrompt) {
            connection.send(message.createReply());
            complete(connection, true);
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     QStringLiteral("Not here: ") + member));
        }
        return true;
    }

    // The held prompt's answer, read from standard input.
    void answer(const QByteArray& line) {
        if (line.trimmed() == "accept" && m_held) complete(*m_held, false);
    }

private:
    void complete(const QDBusConnection& connection, bool dismissed) {
        if (m_completed) return;
        m_completed = true;
        QDBusMessage signal = QDBusMessage::createSignal(kPrompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                         QStringLiteral("Completed"));
        if (dismissed) {
            signal << true << QVariant::fromValue(QDBusVariant(QString()));
        } else {
            m_stored = m_pending;
            signal << false << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(kItem))));
            std::printf("stored %s\n", m_stored.constData());
            std::fflush(stdout);
        }
        QDBusConnection(connection).send(signal);
    }

    Mode m_mode;
    int m_delay;
    QByteArray m_pending;
    QByteArray m_stored;
    bool m_completed = false;
    std::optional<QDBusConnection> m_held;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    const int delay = app.arguments().value(2).toInt();
    Keyring::Mode chosen;
    if (mode == QStringLiteral("silent")) chosen = Keyring::Mode::silent;
    else if (mode == QStringLiteral("errors")) chosen = Keyring::Mode::errors;
    else if (mode == QStringLiteral("prompt-accept")) chosen = Keyring::Mode::promptAccept;
    else if (mode == QStringLiteral("prompt-dismiss")) chosen = Keyring::Mode::promptDismiss;
    else if (mode == QStringLiteral("prompt-hold")) chosen = Keyring::Mode::promptHold;
    else {
        std::fprintf(stderr, "usage: fake_secret_service silent|errors|prompt-accept <ms>|prompt-dismiss <ms>|prompt-hold\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Keyring keyring(chosen, delay);
    if (!bus.registerVirtualObject(QStringLiteral("/"), &keyring, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.secrets: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &keyring, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(chunk, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            keyring.answer(pending.left(end));
            pending.remove(0, end + 1);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "Services/ServicesBus.h"

#include "Platform/Logger.h"
#include "Services/ServicesProvider.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

ServicesBus::ServicesBus(ServicesProvider& provider, QObject* parent) : QObject(parent), m_provider(provider) {}

ServicesBus::~ServicesBus() { unregister(); }

bool ServicesBus::registerOn(QDBusConnection bus) {
    Logger log(QStringLiteral("services"));
    if (!bus.isConnected()) {
        log.error(QStringLiteral("Services not offered: no session bus (%1)").arg(bus.lastError().message()));
        return false;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        log.error(QStringLiteral("Services not offered: the object path %1 is taken").arg(objectPath));
        return false;
    }
    if (!bus.registerService(serviceName)) {
        bus.unregisterObject(objectPath);
        log.error(QStringLiteral("Services not offered: the bus name %1 belongs to another program (%2)")
                      .arg(serviceName, bus.lastError().message()));
        return false;
    }
    m_bus = bus;
    log.info(QStringLiteral("Services offered on the session bus as %1").arg(serviceName));
    return true;
}

void ServicesBus::unregister() {
    if (!m_bus) return;
    m_bus->unregisterObject(objectPath);
    m_bus->unregisterService(serviceName);
    m_bus.reset();
}

QString ServicesBus::FixSpellingAndGrammar(const QString& text) { return handle(text, QStringLiteral("fix")); }
QString ServicesBus::Organize(const QString& text) { return handle(text, QStringLiteral("organize")); }
QString ServicesBus::Translate(const QString& text) { return handle(text, QStringLiteral("translate")); }
QString ServicesBus::PerformQuilloryService(const QString& text, const QString& userData) {
    return handle(text, userData);
}

QString ServicesBus::handle(const QString& text, const std::optional<QString>& userData) {
    if (!calledFromDBus()) return QString();
    // The answer goes out when the provider has it; until then the caller waits on the bus.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    const bool wasBusy = m_provider.isBusy();
    m_provider.perform(text, userData, [call, bus, wasBusy](const ServicesProvider::Outcome& outcome) mutable {
        if (outcome.ok()) bus.send(call.createReply(*outcome.result));
        else bus.send(call.createErrorReply(wasBusy ? busyError : failedError, outcome.error));
    });
    return QString();
}

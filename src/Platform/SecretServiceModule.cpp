#include "Platform/SecretServiceModule.h"

#include "Base/CompanionProgram.h"

#include <QMetaObject>

QString SecretServiceModule::defaultPath() { return CompanionProgram::path(QString::fromLatin1(kFileName)); }

SecretServiceModule::SecretServiceModule(const QString& path) : m_library(path) {}

SecretServiceModule::~SecretServiceModule() = default;

SecretServiceClient* SecretServiceModule::client() {
    if (!m_tried) {
        m_tried = true;
        decltype(&quillory_make_secret_service) make = nullptr;
        if (m_library.bind(make, "quillory_make_secret_service")) m_client.reset(make());
    }
    return m_client.get();
}

quint64 SecretServiceModule::refuse(Reply reply) {
    const quint64 id = m_nextRefused++;
    m_refused.append(id);
    const QString error = QStringLiteral("the keyring module could not be loaded (reinstall Quillory): ") + m_library.problem();
    QMetaObject::invokeMethod(
        &m_home,
        [this, id, error, reply = std::move(reply)] {
            if (!m_refused.removeOne(id)) return;  // cancelled meanwhile
            if (reply) reply(Answer{std::nullopt, error});
        },
        Qt::QueuedConnection);
    return id;
}

quint64 SecretServiceModule::lookup(const QString& service, const QString& account, Reply reply, Prompted prompted) {
    if (SecretServiceClient* c = client()) return c->lookup(service, account, std::move(reply), std::move(prompted));
    return refuse(std::move(reply));
}

quint64 SecretServiceModule::store(const QString& service, const QString& account, const QString& label,
                                   const QString& secret, Reply reply, Prompted prompted) {
    if (SecretServiceClient* c = client())
        return c->store(service, account, label, secret, std::move(reply), std::move(prompted));
    return refuse(std::move(reply));
}

void SecretServiceModule::cancel(quint64 request) {
    if (m_refused.removeOne(request)) return;
    if (m_client) m_client->cancel(request);
}

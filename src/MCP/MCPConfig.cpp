#include "MCP/MCPConfig.h"

#include "Platform/UserDefaults.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QVariant>

bool MCPConfig::isEnabled() {
    const QVariant value = UserDefaults::standard().value(kEnabledKey);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QString MCPConfig::makeToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

#include "Clipboard/LinkAddressPolicy.h"

#include <QPair>

#include <array>

namespace {

bool inAny(const QHostAddress& address, const QList<QPair<QHostAddress, int>>& subnets) {
    for (const auto& subnet : subnets)
        if (address.isInSubnet(subnet)) return true;
    return false;
}

bool isPublicIPv4(quint32 ip) {
    static const QList<QPair<QHostAddress, int>> refused{
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),      QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),  QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")), QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")), QHostAddress::parseSubnet(QStringLiteral("224.0.0.0/4")),
        QHostAddress::parseSubnet(QStringLiteral("255.255.255.255/32")),
    };
    return !inAny(QHostAddress(ip), refused);
}

}  // namespace

namespace LinkAddressPolicy {

bool isPublic(const QHostAddress& address) {
    if (address.isNull()) return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);  // also unwraps ::ffff:a.b.c.d
    if (isV4) return isPublicIPv4(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    static const QList<QPair<QHostAddress, int>> refused{
        QHostAddress::parseSubnet(QStringLiteral("::/128")),   QHostAddress::parseSubnet(QStringLiteral("::1/128")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")), QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
        QHostAddress::parseSubnet(QStringLiteral("ff00::/8")),
    };
    // Compare without a scope id, which isInSubnet would otherwise keep.
    QHostAddress bare(address);
    bare.setScopeId(QString());
    return !inAny(bare, refused);
}

}  // namespace LinkAddressPolicy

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
    if (address.protocol() == QAbstractSocket::IPv4Protocol) return isPublicIPv4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    // The IPv4-compatible (::/96, with :: and ::1), IPv4-mapped and NAT64 prefixes carry an
    // IPv4 address that the host or a translator may reach: refused whole.
    static const QList<QPair<QHostAddress, int>> refused{
        QHostAddress::parseSubnet(QStringLiteral("::/96")),       QHostAddress::parseSubnet(QStringLiteral("::ffff:0:0/96")),
        QHostAddress::parseSubnet(QStringLiteral("64:ff9b::/96")), QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),    QHostAddress::parseSubnet(QStringLiteral("ff00::/8")),
    };
    // Compare without a scope id, which isInSubnet would otherwise keep.
    QHostAddress bare(address);
    bare.setScopeId(QString());
    return !inAny(bare, refused);
}

}  // namespace LinkAddressPolicy

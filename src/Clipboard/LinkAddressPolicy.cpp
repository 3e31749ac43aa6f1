#include "Clipboard/LinkAddressPolicy.h"

#include <QList>
#include <QPair>

#include <optional>

namespace {

// One block of a registry: whether its addresses are globally reachable. The first block that
// holds an address decides, so more specific blocks come before the ones around them.
struct Block {
    QPair<QHostAddress, int> subnet;
    bool reachable;
};

Block block(const char* subnet, bool reachable) {
    return {QHostAddress::parseSubnet(QString::fromLatin1(subnet)), reachable};
}

std::optional<bool> verdict(const QHostAddress& address, const QList<Block>& blocks) {
    for (const Block& b : blocks)
        if (address.isInSubnet(b.subnet)) return b.reachable;
    return std::nullopt;
}

bool isPublicIPv4(quint32 ip) {
    static const QList<Block> blocks{
        block("0.0.0.0/8", false),        block("10.0.0.0/8", false),     block("100.64.0.0/10", false),
        block("127.0.0.0/8", false),      block("169.254.0.0/16", false), block("172.16.0.0/12", false),
        // IETF protocol assignments: only the two anycast addresses are reachable.
        block("192.0.0.9/32", true),      block("192.0.0.10/32", true),   block("192.0.0.0/24", false),
        block("192.0.2.0/24", false),     block("192.88.99.0/24", false), block("192.168.0.0/16", false),
        block("198.18.0.0/15", false),    block("198.51.100.0/24", false), block("203.0.113.0/24", false),
        block("224.0.0.0/4", false),      block("240.0.0.0/4", false),    block("255.255.255.255/32", false),
    };
    return verdict(QHostAddress(ip), blocks).value_or(true);
}

// 32 bits of the address from bit `start` on, leaving out bits 64 to 71 (the "u" octet of the
// translation formats, which never carries address bits).
quint32 embeddedIPv4(const Q_IPV6ADDR& bytes, int start) {
    quint32 value = 0;
    int taken = 0;
    for (int bit = start; taken < 32 && bit < 128; ++bit) {
        if (bit >= 64 && bit < 72) continue;
        value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
        ++taken;
    }
    return value;
}

quint32 lastIPv4(const Q_IPV6ADDR& bytes) { return embeddedIPv4(bytes, 96); }

// The IPv4 addresses an IPv6 address carries, when it is of a translation form.
std::optional<QList<quint32>> carriedIPv4(const QHostAddress& address) {
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto in = [&](const char* subnet) { return address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet))); };
    if (in("::ffff:0:0/96") || in("::ffff:0:0:0/96") || in("64:ff9b::/96")) return QList<quint32>{lastIPv4(bytes)};
    // A local-use translation prefix may be of any length from /48 to /96 inside the block:
    // every place the IPv4 address could stand must hold a reachable one.
    if (in("64:ff9b:1::/48"))
        return QList<quint32>{embeddedIPv4(bytes, 48), embeddedIPv4(bytes, 56), embeddedIPv4(bytes, 72), lastIPv4(bytes)};
    if (in("2002::/16")) return QList<quint32>{embeddedIPv4(bytes, 16)};
    // Teredo: the server's address in bits 32 to 63, the client's inverted in the last 32.
    if (in("2001::/32")) return QList<quint32>{embeddedIPv4(bytes, 32), ~lastIPv4(bytes)};
    return std::nullopt;
}

bool isPublicIPv6(const QHostAddress& address) {
    if (const auto carried = carriedIPv4(address)) {
        for (quint32 ip : *carried)
            if (!isPublicIPv4(ip)) return false;
        return true;
    }
    static const QList<Block> blocks{
        // IETF protocol assignments (2001::/23): reachable only where the registry says so.
        block("2001:1::1/128", true),    block("2001:1::2/128", true),   block("2001:1::3/128", true),
        block("2001:2::/48", false),     block("2001:3::/32", true),     block("2001:4:112::/48", true),
        block("2001:10::/28", false),    block("2001:20::/28", true),    block("2001:30::/28", true),
        block("2001::/23", false),
        block("2001:db8::/32", false),   block("3fff::/20", false),
        // Everything outside global unicast: unspecified, loopback, discard-only, unique local,
        // link-local, site-local, multicast, segment identifiers and the reserved space.
        block("2000::/3", true),
    };
    return verdict(address, blocks).value_or(false);
}

}  // namespace

namespace LinkAddressPolicy {

bool isPublic(const QHostAddress& address) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) return isPublicIPv4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    // Compare without a scope id, which isInSubnet would otherwise keep.
    QHostAddress bare(address);
    bare.setScopeId(QString());
    return isPublicIPv6(bare);
}

}  // namespace LinkAddressPolicy

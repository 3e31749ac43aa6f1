#pragma once

#include <QHostAddress>

#include <functional>

// Which network addresses a fetch on behalf of a copied link may reach. Pages choose where
// their redirects and icons point, so the program's own rule keeps every request off the
// user's machine and local network.
namespace LinkAddressPolicy {

using Allow = std::function<bool(const QHostAddress&)>;

// False for loopback, private (10/8, 172.16/12, 192.168/16, fc00::/7), link-local
// (169.254/16, fe80::/10), unspecified, shared (100.64/10), multicast and broadcast
// addresses, and for IPv6 addresses that embed an IPv4 one (::/96, ::ffff:0:0/96,
// 64:ff9b::/96), whatever it is; true otherwise.
bool isPublic(const QHostAddress& address);

}  // namespace LinkAddressPolicy

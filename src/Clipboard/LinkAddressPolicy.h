#pragma once

#include <QHostAddress>

#include <functional>

// Which network addresses a fetch on behalf of a copied link may reach. Pages choose where
// their redirects and icons point, so the program's own rule keeps every request off the
// user's machine and local network.
namespace LinkAddressPolicy {

using Allow = std::function<bool(const QHostAddress&)>;

// True only for an address the IANA IPv4 and IPv6 special-purpose address registries leave
// globally reachable: IPv6 only inside global unicast (2000::/3), without the registries'
// blocks that are not reachable (documentation, benchmarking, ORCHID, most of 2001::/23, …);
// IPv4 without private, shared, loopback, link-local, documentation, benchmarking, reserved,
// multicast and broadcast blocks. An IPv6 address that carries an IPv4 one (IPv4-mapped,
// IPv4-translated, NAT64 in either prefix, 6to4, Teredo's server and client) is judged by
// every IPv4 address it carries, since that is where a translator would send the request.
bool isPublic(const QHostAddress& address);

}  // namespace LinkAddressPolicy

#include "Clipboard/LinkAddressPolicy.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* address;
    bool isPublic;
};

// A row of the IANA special-purpose registries is tried at its first address, inside it and at
// its last; the addresses just outside show the block's edges.
TEST(LinkAddressPolicy, FollowsTheIPv4SpecialPurposeRegistry) {
    const AddressCase cases[] = {
        {"93.184.216.34", true}, {"8.8.8.8", true}, {"1.1.1.1", true}, {"223.255.255.255", true},
        {"0.0.0.0", false}, {"0.255.255.255", false}, {"1.0.0.0", true},                       // "this network"
        {"10.0.0.0", false}, {"10.255.255.255", false}, {"11.0.0.0", true}, {"9.255.255.255", true},  // private
        {"100.64.0.0", false}, {"100.127.255.255", false}, {"100.63.255.255", true}, {"100.128.0.0", true},  // shared
        {"127.0.0.1", false}, {"127.255.255.254", false}, {"128.0.0.0", true},                 // loopback
        {"169.254.0.0", false}, {"169.254.169.254", false}, {"169.255.0.0", true},             // link-local
        {"172.16.0.0", false}, {"172.31.255.255", false}, {"172.15.255.255", true}, {"172.32.0.1", true},  // private
        {"192.0.0.0", false}, {"192.0.0.8", false}, {"192.0.0.170", false}, {"192.0.0.255", false},  // IETF protocol
        {"192.0.0.9", true}, {"192.0.0.10", true}, {"192.0.1.0", true},                         // its two anycast addresses
        {"192.0.2.0", false}, {"192.0.2.255", false}, {"192.0.3.0", true},                      // TEST-NET-1
        {"192.88.99.0", false}, {"192.88.99.255", false}, {"192.88.98.255", true},              // 6to4 relay anycast
        {"192.168.0.0", false}, {"192.168.255.255", false}, {"192.169.0.0", true},              // private
        {"198.18.0.0", false}, {"198.19.255.255", false}, {"198.17.255.255", true}, {"198.20.0.0", true},  // benchmarking
        {"198.51.100.0", false}, {"198.51.100.255", false}, {"198.51.101.0", true},             // TEST-NET-2
        {"203.0.113.0", false}, {"203.0.113.255", false}, {"203.0.114.0", true},                // TEST-NET-3
        {"224.0.0.1", false}, {"239.255.255.255", false},                                       // multicast
        {"240.0.0.0", false}, {"255.255.255.254", false}, {"255.255.255.255", false},           // reserved, broadcast
        {"192.31.196.1", true}, {"192.52.193.1", true}, {"192.175.48.1", true},                 // reachable rows
    };
    for (const AddressCase& c : cases) {
        const QHostAddress address(QString::fromLatin1(c.address));
        ASSERT_FALSE(address.isNull()) << c.address;
        EXPECT_EQ(LinkAddressPolicy::isPublic(address), c.isPublic) << c.address;
    }
    EXPECT_FALSE(LinkAddressPolicy::isPublic(QHostAddress()));
}

TEST(LinkAddressPolicy, FollowsTheIPv6SpecialPurposeRegistry) {
    const AddressCase cases[] = {
        {"2600::1", true}, {"2a00:1450:4001:82a::200e", true}, {"2620:4f:8000::1", true}, {"3ffe::1", true},
        {"::", false}, {"::1", false},                                                        // unspecified, loopback
        {"100::", false}, {"100::ffff:ffff:ffff:ffff", false},                                // discard-only
        {"fc00::1", false}, {"fd00::1", false}, {"fdff:ffff::1", false},                      // unique local
        {"fe80::1", false}, {"fe80::1%eth0", false}, {"febf::1", false},                      // link-local
        {"fec0::1", false}, {"feff::1", false},                                               // site-local
        {"ff02::1", false}, {"ff0e::1", false},                                               // multicast
        {"2001:db8::1", false}, {"2001:db8:ffff::1", false}, {"2001:db9::1", true},           // documentation
        {"3fff::1", false}, {"3fff:fff::1", false}, {"3fff:1000::1", true},                   // documentation (new)
        {"5f00::1", false},                                                                   // segment identifiers
        {"::1:0:0", false}, {"::fffe:7f00:1", false}, {"4000::1", false}, {"e000::1", false}, // reserved space
        // IETF protocol assignments, 2001::/23, and the blocks in it the registry leaves reachable.
        {"2001:2::1", false}, {"2001:10::1", false}, {"2001:1::4", false}, {"2001:100::1", false},
        {"2001:1ff:ffff::1", false}, {"2001:200::1", true},
        {"2001:1::1", true}, {"2001:1::2", true}, {"2001:1::3", true}, {"2001:3::1", true}, {"2001:4:112::1", true},
        {"2001:20::1", true}, {"2001:30::1", true},
    };
    for (const AddressCase& c : cases) {
        const QHostAddress address(QString::fromLatin1(c.address));
        ASSERT_FALSE(address.isNull()) << c.address;
        EXPECT_EQ(LinkAddressPolicy::isPublic(address), c.isPublic) << c.address;
    }
}

// An IPv6 address of a translation form goes where the IPv4 address in it points.
TEST(LinkAddressPolicy, JudgesAnEmbeddedIPv4AddressByItself) {
    const AddressCase cases[] = {
        // IPv4-mapped, ::ffff:0:0/96.
        {"::ffff:127.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"::ffff:0:0", false}, {"::ffff:93.184.216.34", true},
        // IPv4-translated, ::ffff:0:0:0/96: the address of the last report.
        {"::ffff:0:127.0.0.1", false}, {"::ffff:0:192.168.1.1", false}, {"::ffff:0:93.184.216.34", true},
        // NAT64, well-known prefix 64:ff9b::/96.
        {"64:ff9b::127.0.0.1", false}, {"64:ff9b::", false}, {"64:ff9b::100.64.0.1", false},
        {"64:ff9b::93.184.216.34", true},
        // NAT64, local-use prefix 64:ff9b:1::/48: every place an IPv4 address may stand.
        {"64:ff9b:1::7f00:1", false}, {"64:ff9b:1::a00:1", false}, {"64:ff9b:1:7f00:0:1::", false},
        {"64:ff9b:1:5db8:d8:2200::", false},  // 93.184.216.34 as a /48 prefix puts it; the /96 reading is 0.0.0.0
        // 6to4, 2002::/16: the IPv4 address in bits 16 to 47.
        {"2002:7f00:1::1", false}, {"2002:c0a8:101::1", false}, {"2002:a9fe:a9fe::1", false},
        {"2002:5db8:d822::1", true},
        // Teredo, 2001::/32: the server in bits 32 to 63, the client inverted in the last 32.
        {"2001:0:7f00:1::5db8:d822", false},            // server 127.0.0.1
        {"2001:0:5db8:d822:0:0:80ff:fffe", false},      // client 127.0.0.1 (inverted)
        {"2001:0:5db8:d822:0:0:f5ff:fffe", false},      // client 10.0.0.1
        {"2001:0:5db8:d822:8000:f227:a247:27dd", true}, // server 93.184.216.34, client 93.184.216.34
        {"2001:0:5db8:d822::", false},                  // client 255.255.255.255
    };
    for (const AddressCase& c : cases) {
        const QHostAddress address(QString::fromLatin1(c.address));
        ASSERT_FALSE(address.isNull()) << c.address;
        EXPECT_EQ(LinkAddressPolicy::isPublic(address), c.isPublic) << c.address;
    }
}

}  // namespace

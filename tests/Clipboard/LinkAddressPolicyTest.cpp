#include "Clipboard/LinkAddressPolicy.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* address;
    bool isPublic;
};

TEST(LinkAddressPolicy, JudgesAddressesAsATable) {
    const AddressCase cases[] = {
        // IPv4.
        {"93.184.216.34", true}, {"172.32.0.1", true}, {"127.0.0.1", false}, {"10.1.2.3", false},
        {"169.254.169.254", false}, {"100.64.0.1", false}, {"0.0.0.0", false}, {"255.255.255.255", false},
        // IPv6 of its own.
        {"2600::1", true}, {"2a00:1450:4001:82a::200e", true}, {"::1", false}, {"::", false}, {"fd00::1", false},
        {"fe80::1%eth0", false}, {"ff02::1", false},
        // IPv4-mapped, whatever the IPv4 address.
        {"::ffff:127.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"::ffff:93.184.216.34", false},
        {"::ffff:0:0", false}, {"::ffff:ffff:ffff", false},
        // IPv4-compatible.
        {"::127.0.0.1", false}, {"::93.184.216.34", false}, {"::ffff:ffff", false}, {"::0.0.0.2", false},
        // NAT64.
        {"64:ff9b::127.0.0.1", false}, {"64:ff9b::93.184.216.34", false}, {"64:ff9b::", false},
        // Just outside those prefixes.
        {"::1:0:0", true}, {"::fffe:7f00:1", true}, {"::1:ffff:7f00:1", true}, {"64:ff9b::1:7f00:1", true},
        {"64:ff9a::7f00:1", true},
    };
    for (const AddressCase& c : cases) {
        const QHostAddress address(QString::fromLatin1(c.address));
        ASSERT_FALSE(address.isNull()) << c.address;
        EXPECT_EQ(LinkAddressPolicy::isPublic(address), c.isPublic) << c.address;
    }
    EXPECT_FALSE(LinkAddressPolicy::isPublic(QHostAddress()));
}

}  // namespace

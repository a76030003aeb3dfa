#include "network/network_address.h"

#include <gtest/gtest.h>

#include <map>

namespace kvr {
namespace {

TEST(NetworkAddress, KindsAndTextForm) {
    const NetworkAddress a = NetworkAddress::make(10, 0, 0, 1, 7777);
    EXPECT_EQ(a.text(), "10.0.0.1:7777");
    EXPECT_EQ(a.port_field[0], 0x1E);  // network order
    EXPECT_EQ(NetworkAddress::make(192, 168, 1, 20, 7777).text(), "192.168.1.20:7777");
    EXPECT_TRUE(NetworkAddress::broadcast(5).is_broadcast());
    EXPECT_TRUE(NetworkAddress::loopback(0).is_loopback());
    EXPECT_FALSE(NetworkAddress::make(127, 0, 0, 2, 0).is_loopback());
    EXPECT_TRUE(NetworkAddress::null().is_null());
    EXPECT_FALSE(NetworkAddress::null().is_fake());
    const NetworkAddress fake = NetworkAddress::fake(3);
    EXPECT_TRUE(fake.is_fake());
    EXPECT_EQ(fake.port_field[0], 4);
    EXPECT_NE(fake, NetworkAddress::fake(4));
    EXPECT_EQ(sizeof(NetworkAddress), 16u);
}

TEST(NetworkAddress, OrderCountsTheLastByteMost) {
    EXPECT_LT(NetworkAddress::make(11, 0, 0, 1, 0), NetworkAddress::make(10, 0, 0, 2, 0));
    // Port 256 is the bytes 01 00, port 1 the bytes 00 01.
    EXPECT_LT(NetworkAddress::make(1, 2, 3, 4, 256), NetworkAddress::make(1, 2, 3, 4, 1));
    std::map<NetworkAddress, int> map{{NetworkAddress::loopback(1), 1}, {NetworkAddress::loopback(1), 2}};
    EXPECT_EQ(map.size(), 1u);
}

TEST(NetworkAddress, ResolvesNumericHostsAndGivesNullForUnknownOnes) {
    EXPECT_EQ(NetworkAddress::resolve("127.0.0.1", 80), NetworkAddress::loopback(80));
    EXPECT_TRUE(NetworkAddress::resolve("no-such-host.invalid", 80).is_null());
}

}  // namespace
}  // namespace kvr

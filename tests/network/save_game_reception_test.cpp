#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/game_packets.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/network_test_support.h"

namespace kvr {
namespace {

// Keeps the worlds it is asked to load.
class LoadedWorlds final : public NetworkUnitLayer {
public:
    bool load_world(const std::uint8_t* bytes, std::int32_t size) override {
        worlds.emplace_back(bytes, bytes + size);
        return true;
    }
    std::vector<std::string> worlds;
};

class SaveGameReceptionTest : public test::FrameTest {
protected:
    SaveGameReceptionTest() {
        network_handlers().units = layer;
        network.role = Network::client_role;
        network.server_address = NetworkAddress::make(127, 0, 0, 4, 7000);
    }
    ~SaveGameReceptionTest() override { network_handlers().units = nullptr; }

    // Segment index of a save game of `total` bytes whose byte i is 'a' + i % 26.
    void segment(std::int32_t transfer, std::int32_t total, std::int32_t index) {
        std::string bytes;
        for (std::int32_t i = index * 1300; i < total && i < (index + 1) * 1300; ++i)
            bytes.push_back(static_cast<char>('a' + i % 26));
        network.receive_save_game_segment(transfer, total, index, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          static_cast<std::int32_t>(bytes.size()));
    }
    static std::string world_of(std::int32_t total) {
        std::string bytes;
        for (std::int32_t i = 0; i < total; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
        return bytes;
    }

    std::shared_ptr<LoadedWorlds> layer = std::make_shared<LoadedWorlds>();
    Network network;
};

TEST_F(SaveGameReceptionTest, SegmentsLoadTheWorldOnceAllHaveArrived) {
    struct Case {
        std::int32_t total;
        std::vector<std::int32_t> order;  // segment indexes as they arrive
    };
    const Case cases[] = {{1300, {0}}, {1301, {1, 1, 0}}, {2600, {1, 0}}, {5000, {3, -1, 7, 2, 0, 2, 1}}};
    for (const Case& c : cases) {
        layer->worlds.clear();
        for (std::int32_t index : c.order) segment(5, c.total, index);
        ASSERT_EQ(layer->worlds.size(), 1u) << c.total;
        EXPECT_EQ(layer->worlds[0], world_of(c.total));
        EXPECT_EQ(network.save_game_reception.transfer_id, -1) << "idle again";
    }
}

TEST_F(SaveGameReceptionTest, ANewTransferAbandonsTheHalfReceivedOne) {
    segment(5, 2600, 0);
    segment(6, 2600, 1);  // another transfer: starts over
    segment(5, 2600, 1);  // and back: starts over again
    EXPECT_TRUE(layer->worlds.empty());
    segment(5, 2600, 0);
    EXPECT_EQ(layer->worlds.size(), 1u);
    // No buffer for what no segment can complete.
    for (std::int32_t total : {0, -5, 32768 * 1300 + 1}) {
        segment(7, total, 0);
        EXPECT_EQ(network.save_game_reception.transfer_id, -1) << total;
    }
}

}  // namespace
}  // namespace kvr

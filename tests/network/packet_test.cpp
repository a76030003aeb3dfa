#include "network/packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/control_packets.h"
#include "network/network_test_support.h"

namespace kvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts its writes and its destruction.
class Probe : public Packet {
public:
    explicit Probe(int* destroyed, int* writes = nullptr) : destroyed_(destroyed), writes_(writes) {}
    ~Probe() override { ++*destroyed_; }
    std::int32_t type() const override { return 99; }
    void write(PacketWriter& writer) const override {
        if (writes_) ++*writes_;
        writer.write_byte(7);
    }
    void read(PacketReader& reader) override { reader.read_byte(); }

private:
    int* destroyed_;
    int* writes_;
};

class PacketTest : public test::FrameTest {};

TEST_F(PacketTest, AnUnretainedPacketDiesAtTheEndOfItsFrame) {
    int destroyed = 0;
    new Probe(&destroyed);
    EXPECT_EQ(destroyed, 0);
    end_frame();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(PacketTest, SharedPacketIsWrittenOnceAndLivesWhileAWrapperHoldsIt) {
    int destroyed = 0, writes = 0;
    auto* packet = new Probe(&destroyed, &writes);
    std::vector<Ref<TransmissionPacket>> wrappers;
    for (int i = 0; i < 3; ++i) wrappers.emplace_back(new TransmissionPacket(packet));
    EXPECT_EQ(packet->reference_count(), 4);
    for (const auto& w : wrappers) EXPECT_EQ(w->packet->serialized_size(), 1);
    EXPECT_EQ(writes, 1);
    end_frame();
    wrappers.pop_back();
    wrappers.pop_back();
    EXPECT_EQ(destroyed, 0);
    wrappers.clear();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(PacketTest, ReleaseAllLeavesObjectsListedMeanwhileForTheNextCall) {
    // An object whose destruction lists a new one.
    struct Spawner : ReferenceCounted {
        explicit Spawner(int* d) : destroyed(d) {}
        ~Spawner() override { new Probe(destroyed); }
        int* destroyed;
    };
    int destroyed = 0;
    new Spawner(&destroyed);
    auto& list = ReferenceCounted::deferred_release_list();
    ReferenceCounted::release_all(list);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(list.size(), 1u);
    ReferenceCounted::release_all(list);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(PacketTest, BodiesOfTheSimpleAndEmptyPackets) {
    auto* ping = new PingPacket;
    EXPECT_EQ(ping->serialized_size(), 0);
    EXPECT_TRUE(ping->is_empty());
    EXPECT_EQ(ping->serialized_bytes(), nullptr);
    std::uint8_t buffer[4];
    PacketWriter writer(buffer, sizeof buffer);
    ping->append_to(writer);
    EXPECT_EQ(writer.size(), 0u);
    EXPECT_TRUE(ping->needs_ack());

    auto* ack = new AcknowledgePacket(0x1234);
    EXPECT_EQ(test::body(*ack), (Bytes{0x34, 0x12}));
    EXPECT_FALSE(ack->needs_ack());
    EXPECT_EQ(ack->text(), "[AcknowledgePacket 4660]");

    using TextPacket = SimplePacket<3, std::string, delivery_ordered>;
    auto* text = new TextPacket(std::string(255, 'x'));
    const Bytes written = test::body(*text);
    ASSERT_EQ(written.size(), 256u);
    EXPECT_EQ(written[0], 255);
    EXPECT_TRUE(text->needs_ack());
    EXPECT_EQ(text->text(), "[Unknown packet, type: 3]");

    EXPECT_TRUE(ack->equals(*new AcknowledgePacket(0x1234)));
    EXPECT_FALSE(ack->equals(*new AcknowledgePacket(0x1235)));
}

TEST_F(PacketTest, ShortReadsThrowWithoutMoving) {
    const Bytes one{0x05};
    PacketReader reader(one.data(), one.size());
    auto* id = new ReliableIdPacket;
    EXPECT_THROW(id->read_from(reader), UnpackError);
    EXPECT_EQ(reader.offset(), 0u);

    // A text length that promises more than is left.
    const Bytes promise{10, 'a', 'b'};
    PacketReader text(promise.data(), promise.size());
    EXPECT_THROW(text.read_string(), UnpackError);
    EXPECT_EQ(text.offset(), 0u);

    const Bytes good{0x01, 0x02, 0xAA};
    PacketReader two(good.data(), good.size());
    id->read_from(two);
    EXPECT_EQ(id->value, 0x0201);
    EXPECT_EQ(id->serialized_size(), 2);
    EXPECT_EQ(two.remaining(), 1u);
}

TEST_F(PacketTest, WriterRefusesBodiesBeyondItsCapacity) {
    std::uint8_t buffer[2];
    PacketWriter writer(buffer, sizeof buffer);
    writer.write_byte(1);
    EXPECT_THROW(writer.write_u16(2), std::logic_error);
    EXPECT_EQ(writer.size(), 1u);
}

}  // namespace
}  // namespace kvr

#include "network/rpc_definitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "network/network_object_support.h"
#include "network/network_test_support.h"
#include "network/rpc_packets.h"
#include "online/stats_block.h"
#include "script/interned_name.h"
#include "script/script_error.h"
#include "script/variant.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;

void load(RPCDefinitions& definitions, const std::string& text) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(text)) << text;
    definitions.load(document.root);
}

// Writes the values by the parameters of message 0 and reads them back.
script::ArgumentList decoded_again(const RPCDefinitions& definitions, const script::ArgumentList& arguments,
                                   std::size_t* bytes = nullptr) {
    std::uint8_t buffer[1500] = {};
    BitWriter writer(buffer, sizeof buffer);
    definitions.write_arguments(writer, 0, arguments);
    if (bytes != nullptr) *bytes = writer.bytes_used();
    BitReader measure(buffer, writer.bytes_used());
    definitions.skip_arguments(measure, 0);
    EXPECT_EQ(measure.bytes_used(), writer.bytes_used());
    BitReader reader(buffer, writer.bytes_used());
    return definitions.read_arguments(reader, 0);
}

std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(RPCDefinitions, ReadsMessagesAndStatsBlocksInFileOrder) {
    RPCDefinitions definitions;
    load(
        definitions,
        "<rpc>"
        "<message name='fire' delivery='reliable' check='client_to_server'>"
        "  <param name='shooter' type='unit'/><param name='power' type='float' min='0' max='100' step='0.5'/>"
        "</message>"
        "<statsblock name='score'><var name='kills' type='int' min='0' max='255'/></statsblock>"
        "<message name='chat' receiver='lobby' delivery='unreliable' check='sever_to_client'>"
        "  <param type='string'/><param type='colour'/><other/>"
        "</message>"
        "<message name='plain'/>"
        "<statsblock name='score'/>"
        "</rpc>");
    ASSERT_EQ(definitions.message_count(), 3);
    const RPCMessageDefinition& fire = definitions.messages()[0];
    EXPECT_EQ(fire.name, idstring("fire"));
    EXPECT_EQ(fire.delivery, 1);
    EXPECT_EQ(fire.check, 1);
    ASSERT_EQ(fire.params.size(), 2u);
    EXPECT_EQ(fire.params[0].type, RPCParamDefinition::unit);
    EXPECT_TRUE(fire.params[1].quantised);
    EXPECT_EQ(fire.params[1].float_quantiser.bits, 8);  // 200 steps
    const RPCMessageDefinition& chat = definitions.messages()[1];
    EXPECT_EQ(chat.receiver, idstring("lobby"));
    EXPECT_EQ(chat.delivery, 0);
    EXPECT_EQ(chat.check, 0);  // a misspelt word checks nothing
    ASSERT_EQ(chat.params.size(), 2u);
    EXPECT_EQ(chat.params[1].type, RPCParamDefinition::unknown);
    EXPECT_EQ(definitions.messages()[2].delivery, 2);
    EXPECT_EQ(definitions.parameter_count(2), 0);
    // Both stats blocks are kept; the name selects the later.
    EXPECT_EQ(definitions.statsblock_count(), 2);
    EXPECT_EQ(definitions.statsblock_number(idstring("score")), 1);
    EXPECT_EQ(definitions.statsblock_number(idstring("none")), -1);
}

TEST(RPCDefinitions, EveryKindTravelsWithinItsQuantisation) {
    RPCDefinitions definitions;
    load(
        definitions,
        "<rpc><message name='all'>"
        "<param type='bool'/><param type='int' min='0' max='100'/><param type='int' min='0' max='100'/>"
        "<param type='int' min='0' max='100'/><param type='float'/><param type='float' step='0'/>"
        "<param type='vector3' min='-10' max='10' step='0.01'/><param type='rotation'/><param type='string'/>"
        "<param type='unit'/><param type='object3d'/><param type='animation_state'/>"
        "<param type='effect'/><param type='unit_vector'/><param type='mystery'/>"
        "</message></rpc>");
    const GQuat turned{0.0f, 0.70710677f, 0.0f, 0.70710677f};
    const script::ArgumentList sent{ScriptValue::from_bool(true),
                                    ScriptValue::from_number(150.0f),
                                    ScriptValue::from_number(-5.0f),
                                    ScriptValue::from_number(2.9f),
                                    ScriptValue::from_number(12.345f),
                                    ScriptValue::from_number(1.0e-7f),
                                    ScriptValue::from_vector3({1.0f, -2.0f, 3.5f}),
                                    ScriptValue::from_rotation(turned),
                                    ScriptValue::from_string("hello"),
                                    ScriptValue(),
                                    ScriptValue(),
                                    ScriptValue::from_string("run"),
                                    ScriptValue::from_string("boom"),
                                    ScriptValue::from_vector3({}),
                                    ScriptValue::from_number(9.0f)};
    const script::ArgumentList got = decoded_again(definitions, sent);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got[0].to_bool());
    EXPECT_EQ(got[1].to_number(), 100.0f);  // clamped
    EXPECT_EQ(got[2].to_number(), 0.0f);
    EXPECT_EQ(got[3].to_number(), 2.0f);  // truncated
    EXPECT_NEAR(got[4].to_number(), 12.345f, 0.006f);
    EXPECT_EQ(got[5].to_number(), 1.0e-7f);  // raw
    const Vector3 v = script::Variant(got[6]).as_vector();
    EXPECT_NEAR(v.x, 1.0f, 0.006f);
    EXPECT_NEAR(v.z, 3.5f, 0.006f);
    const GQuat q = script::Variant(got[7]).as_rotation();
    EXPECT_NEAR(q.y, turned.y, 0.01f);
    EXPECT_NEAR(q.w, turned.w, 0.01f);
    const Vector3 up = script::Variant(got[13]).as_vector();
    EXPECT_NEAR(up.z, -1.0f, 0.001f);  // a zero vector arrives pointing down
    EXPECT_EQ(got[8].to_string(), "hello");
    EXPECT_TRUE(got[9].is_void());   // no unit
    EXPECT_TRUE(got[10].is_void());  // no current unit
    EXPECT_EQ(got[11].to_string(), "");
    EXPECT_EQ(got[12].to_string(), "");
    EXPECT_TRUE(got[14].is_void());  // an unknown type carries nothing
}

// The file's numbers at the ends of their range: bit counts below zero
// carry nothing, the widest int range keeps its values.
TEST(RPCDefinitions, ExtremeDeclaredNumbersNeitherOverflowNorLoseValues) {
    RPCDefinitions definitions;
    load(definitions,
         "<rpc><message name='m'><param type='rotation' bits='-2147483648'/>"
         "<param type='unit_vector' bits='-2147483648'/>"
         "<param type='int' min='-2147483648' max='2147483647'/></message></rpc>");
    const script::ArgumentList got =
        decoded_again(definitions, {ScriptValue::from_rotation(GQuat{}), ScriptValue::from_vector3({1, 0, 0}),
                                    ScriptValue::from_number(-7.0f)});
    ASSERT_EQ(got.size(), 3u);
    const GQuat q = script::Variant(got[0]).as_rotation();
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    const Vector3 v = script::Variant(got[1]).as_vector();
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_EQ(got[2].to_number(), -7.0f);
}

// A range with a single code sends every value as its lowest one: the
// declaration stays (the peers read it alike) but is said, with its line.
// Words of no meaning, and a message named twice, are said where written.
TEST(RPCDefinitions, WordsOfNoMeaningAreSaidWithTheWordMeant) {
    RPCDefinitions definitions;
    testing::internal::CaptureStderr();
    load(definitions,
         "<rpc>\n<message name='fire' delivery='relaible' check='sever_to_client'>\n"
         "  <param name='power' type='integer'/>\n</message>\n<message name='fire' "
         "delivery='ordered'/>\n</rpc>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[RPC] #internal_file(2): delivery=\"relaible\" is none of unreliable, reliable, ordered; the "
        "message is "
        "sent ordered (did you mean reliable?)\n"
        "[RPC] #internal_file(3): type=\"integer\" is no parameter type; the parameter carries nothing\n"
        "[RPC] #internal_file(2): check=\"sever_to_client\" is none of client_to_server, server_to_client; "
        "the "
        "message is not checked (did you mean server_to_client?)\n"
        "[RPC] #internal_file(5): name=\"fire\" names a message declared already; scripts reach only one of "
        "them by the name\n");
    ASSERT_EQ(definitions.message_count(), 2);
    EXPECT_EQ(definitions.messages()[0].delivery, 2);
    EXPECT_EQ(definitions.messages()[0].params[0].type, RPCParamDefinition::unknown);
}

TEST(RPCDefinitions, RangesThatLetNoValueThroughAreSaid) {
    const test::QuietNetworkLog log;
    RPCDefinitions definitions;
    load(definitions,
         "<rpc><message name='m'>\n"
         "<param name='fine' type='int' min='5' max='5'/>\n"
         "<param name='swapped' type='int' min='10' max='0'/>\n"
         "<param name='backwards' type='float' min='0' max='10' step='-1'/>\n"
         "<param name='upside' type='vector3' min='10' max='0' step='1'/>\n"
         "<param name='raw' type='float' step='0'/>\n"
         "<param name='flat' type='rotation' bits='4'/>\n"
         "<param name='thin' type='unit_vector' bits='2'/>\n"
         "<param name='reversed' type='unit_vector' step='-0.1'/>\n"
         "<param name='plain' type='rotation'/>\n"
         "</message></rpc>");
    const std::vector<std::string> said = {"(3): parameter \"swapped\"", "(4): parameter \"backwards\"",
                                           "(5): parameter \"upside\"",  "(7): parameter \"flat\"",
                                           "(8): parameter \"thin\"",    "(9): parameter \"reversed\""};
    ASSERT_EQ(log.lines.size(), said.size());
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_NE(log.lines[i].find(said[i] + " has no room between its values"), std::string::npos)
            << log.lines[i];
    }
    // What it warns of: the value that travels is the lowest one.
    const script::ArgumentList got = decoded_again(
        definitions, {ScriptValue::from_number(5), ScriptValue::from_number(3), ScriptValue::from_number(7),
                      ScriptValue::from_vector3({4, 4, 4}), ScriptValue::from_number(1.5f),
                      ScriptValue::from_rotation(GQuat{}), ScriptValue::from_vector3({1, 0, 0}),
                      ScriptValue::from_vector3({1, 0, 0}), ScriptValue::from_rotation(GQuat{})});
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[1].to_number(), 10.0f);
    EXPECT_EQ(got[2].to_number(), 0.0f);
    EXPECT_EQ(got[4].to_number(), 1.5f);
}

TEST(RPCDefinitions, WrongKindsAndMissingValuesFailBeforeAnythingTravels) {
    RPCDefinitions definitions;
    load(definitions,
         "<rpc><statsblock name='score'><var name='kills' type='int'/><var name='deaths' "
         "type='int'/></statsblock>"
         "<message name='m'><param type='vector3'/></message>"
         "<message name='s'><param name='score' type='statsblock'/></message></rpc>");
    std::uint8_t buffer[64];
    BitWriter writer(buffer, sizeof buffer);
    EXPECT_EQ(error_of([&] { definitions.write_arguments(writer, 0, {ScriptValue()}); }),
              "Unexpected type in variant call. A vector is wanted, not an object");
    EXPECT_EQ(error_of([&] { definitions.write_arguments(writer, 0, {ScriptValue::from_string("x")}); }),
              "Unexpected type in variant call. A vector is wanted, not a text");
    StatsBlock block;
    block.add_value(idstring("kills"), 0);
    const ScriptValue value = block.make_value();
    EXPECT_EQ(error_of([&] { definitions.write_arguments(writer, 1, {value}); }),
              "[RPC] Value deaths not found in statsblock.");
}

// A quantised number outside its declared range travels as the nearest end
// of it: the note says which; a text too long for its length byte, or a raw
// float that is not finite, cannot travel at all.
TEST(RPCDefinitions, ValuesTheWireCannotCarryAsTheyAreAreNoted) {
    RPCDefinitions definitions;
    load(definitions,
         "<rpc><message name='m'><param type='int' min='0' max='10'/><param type='float' min='-1' max='1' "
         "step='0.5'/><param type='vector3' min='0' max='100' step='1'/><param type='float'/>"
         "<param type='string'/><param type='float' step='0'/></message></rpc>");
    const std::vector<RPCParamDefinition>& params = definitions.messages()[0].params;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::size_t param;
        ScriptValue value;
        const char* note;
        bool refused;
    } cases[] = {
        {0, ScriptValue::from_number(10), "", false},
        {0, ScriptValue::from_number(10.9f), "", false},  // truncated first, as written
        {0, ScriptValue::from_number(11), "is 11, outside 0 to 10, the parameter's range; it is sent as 10",
         false},
        {0, ScriptValue::from_number(-1), "is -1, outside 0 to 10, the parameter's range; it is sent as 0",
         false},
        {1, ScriptValue::from_number(0.5f), "", false},
        {1, ScriptValue::from_number(1.5f), "is 1.5, outside -1 to 1, the parameter's range; it is sent as 1",
         false},
        {1, ScriptValue::from_number(nan), "is not a number; it is sent as -1", false},
        {2, ScriptValue::from_vector3({1, 2, 3}), "", false},
        {2, ScriptValue::from_vector3({1, 200, 3}),
         "has a component 200, outside 0 to 100, the parameter's range; it is sent as 100", false},
        // Without min and max a float keeps the default range.
        {3, ScriptValue::from_number(1e4f), "", false},
        {3, ScriptValue::from_number(1e6f),
         "is 1000000, outside -100000 to 100000, the parameter's range; it is sent as 100000", false},
        {4, ScriptValue::from_string(std::string(255, 'x')), "", false},
        {4, ScriptValue::from_string(std::string(1000, 'x')),
         "is a text of 1000 bytes, longer than the 255 a text travels with; the message is not sent", true},
        {5, ScriptValue::from_number(nan), "is nan, not a finite number; the message is not sent", true},
        // Values of other kinds are the writer's to refuse.
        {0, ScriptValue::from_string("11"), "", false},
        {4, ScriptValue::from_number(1), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const ValueNote note = note_value(params[c.param], c.value);
        EXPECT_EQ(note.text, c.note);
        EXPECT_EQ(note.refused, c.refused);
    }
}

// The digest the hand-shake compares: the same declarations give the same,
// any change that numbers, encodes or runs a call otherwise another.
TEST(RPCDefinitions, TheDeclarationsDigestFollowsWhatDecidesTheWire) {
    const std::string base =
        "<rpc><message name='greet' delivery='reliable'><param type='string'/><param type='int' min='0' "
        "max='10'/></message><message name='hello'/><statsblock name='s'><var name='k' type='int'/>"
        "</statsblock></rpc>";
    const auto digest = [](const std::string& text) {
        RPCDefinitions definitions;
        load(definitions, text);
        return definitions.declarations_digest();
    };
    const std::uint32_t reference = digest(base);
    EXPECT_EQ(digest(base), reference);
    const auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = base;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    for (const std::string& other : {
             changed("<message name='hello'/>", ""),                // one message fewer
             changed("name='greet'", "name='greeet'"),              // a name
             changed("delivery='reliable'", "delivery='ordered'"),  // the channel
             changed("max='10'", "max='11'"),                       // a range
             changed("<param type='string'/><param type='int' min='0' max='10'/>",
                     "<param type='int' min='0' max='10'/><param type='string'/>"),  // the order
             changed("<var name='k' type='int'/>", "<var name='k' type='float'/>"),  // a stats value
             "<rpc><message name='hello'/>" + base.substr(5),                        // the numbering
         }) {
        EXPECT_NE(digest(other), reference) << other;
    }
}

// The notes name where each value is, the values of a stats block that an
// argument carries included.
TEST(RPCDefinitions, NotesNameTheArgumentAndTheStatsBlockValue) {
    RPCDefinitions definitions;
    load(definitions,
         "<rpc><statsblock name='score'><var name='kills' type='int' min='0' max='255'/>"
         "<var name='callsign' type='string'/></statsblock>"
         "<message name='m'><param name='count' type='int' min='0' max='9'/><param name='score' "
         "type='statsblock'/></message></rpc>");
    StatsBlock block;
    block.set_value(block.add_value(script::idstring("kills"), StatsBlock::kind_number),
                    ScriptValue::from_int(300));
    block.set_value(block.add_value(script::idstring("callsign"), StatsBlock::kind_string),
                    ScriptValue::from_string(std::string(256, 'c')));
    const std::vector<PlacedValueNote> notes =
        definitions.argument_notes(0, {ScriptValue::from_number(12), block.make_value()});
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].place + " " + notes[0].note.text,
              "argument 1 (\"count\") is 12, outside 0 to 9, the parameter's range; it is sent as 9");
    EXPECT_EQ(
        notes[1].place + " " + notes[1].note.text,
        "argument 2 (\"score\")'s value \"kills\" is 300, outside 0 to 255, the parameter's range; it is "
        "sent as 255");
    EXPECT_TRUE(notes[2].note.refused);
    EXPECT_EQ(notes[2].place, "argument 2 (\"score\")'s value \"callsign\"");
}

TEST(RPCDefinitions, StatsBlocksNestOnlySoDeep) {
    RPCDefinitions definitions;
    // A block that holds itself ten times: a tiny packet would cost 10^8.
    std::string vars;
    for (int i = 0; i < 10; ++i) vars += "<var name='loop' type='statsblock'/>";
    load(definitions,
         "<rpc><statsblock name='loop'>" + vars +
             "</statsblock><message name='m'><param name='loop' type='statsblock'/></message></rpc>");
    const std::uint8_t bytes[8] = {};
    BitReader reader(bytes, sizeof bytes);
    EXPECT_THROW(definitions.skip_arguments(reader, 0), UnpackError);
}

// A block that a script made to hold itself in four values, each level
// with a value out of range: the notes stop at the call's budget of values,
// not at 4^8 blocks.
TEST(RPCDefinitions, NotesOnABlockThatHoldsItselfStopAtTheBudget) {
    RPCDefinitions definitions;
    std::string vars = "<var name='kills' type='int' min='0' max='9'/>";
    for (int i = 0; i < 4; ++i) vars += "<var name='loop' type='statsblock'/>";
    load(definitions,
         "<rpc><statsblock name='loop'>" + vars +
             "</statsblock><message name='m'><param name='loop' type='statsblock'/></message></rpc>");
    StatsBlock block;
    block.set_value(block.add_value(script::idstring("kills"), StatsBlock::kind_number),
                    ScriptValue::from_int(300));
    block.set_value(block.add_value(script::idstring("loop"), StatsBlock::kind_object), block.make_value());
    const std::vector<PlacedValueNote> notes = definitions.argument_notes(0, {block.make_value()});
    EXPECT_GT(notes.size(), 8u);
    EXPECT_LE(notes.size(), static_cast<std::size_t>(RPCDefinitions::max_values));
}

// Raw floats are the one way a peer can send a number without end; a call
// or stats block holding one is refused past its whole body, so the
// datagram's next packet is still found.
// The payload of a stats block: the definition number, then the unit
// reference (1 form bit, 12 bits of network id + 1) and the declared values
// in as few bytes as hold them, the unused high bits 0. A value the
// definition does not declare changes nothing on the wire; a declared one
// makes the packets differ.
TEST(RPCDefinitions, AStatsBlockTravelsAsTheBitsItsDefinitionDeclares) {
    RPCDefinitions definitions;
    load(definitions,
         "<rpc><statsblock name='s'><var name='hp' type='float' min='0' max='100' step='1'/>"
         "<var name='alive' type='bool'/></statsblock></rpc>");
    PacketDefinitions::install(&definitions);
    StatsBlock block;
    block.add_value(idstring("hp"), StatsBlock::kind_number);
    block.add_value(idstring("alive"), StatsBlock::kind_boolean);
    block.add_value(idstring("note"), StatsBlock::kind_number);
    block.set_number_at(0, 100.0f);
    block.set_bool_at(1, true);
    const auto packet_of = [&] {
        auto* const packet =
            new ServerStatsblockPacket(0, UnitReference{5, -1}, &block);  // released with the frame
        packet->serialize();
        return packet;
    };
    ServerStatsblockPacket* const first = packet_of();
    ASSERT_EQ(first->serialized_size(), 4);
    const std::uint8_t* bytes = first->serialized_bytes();
    EXPECT_EQ(bytes[0], 0);
    const std::uint32_t bits = bytes[1] | bytes[2] << 8 | bytes[3] << 16;
    EXPECT_EQ(bits >> 21, 0u) << "the unused high bits";
    BitReader reader(bytes + 1, 3);
    const UnitReference unit = read_unit_reference(reader);
    EXPECT_EQ(unit.network_id, 5);
    EXPECT_EQ(reader.read_bits(7), 100u);
    EXPECT_EQ(reader.read_bits(1), 1u);

    block.set_number_at(2, 7.0f);
    ServerStatsblockPacket* const undeclared = packet_of();
    EXPECT_FALSE(first->differs(*undeclared));
    block.set_number_at(0, 99.0f);
    EXPECT_TRUE(first->differs(*packet_of()));
    undeclared->epoch = 1;
    EXPECT_TRUE(first->differs(*undeclared));
    PacketDefinitions::install(nullptr);
    test::end_frame();
}

TEST(RPCDefinitions, NumbersThatAreNotFiniteRefuseTheirPacketPastItsBody) {
    RPCDefinitions definitions;
    load(definitions,
         "<rpc><message name='m'><param type='int' min='0' max='7'/><param type='float' step='0'/>"
         "<param type='vector3' step='0'/></message>"
         "<statsblock name='s'><var name='f' type='float' step='0'/></statsblock></rpc>");
    PacketDefinitions::install(&definitions);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float number;
        Vector3 vector;
        bool finite;
    };
    for (const Case c : {Case{1.5f, {1, 2, 3}, true}, Case{nan, {1, 2, 3}, false}, Case{-inf, {}, false},
                         Case{0.0f, {0, inf, 0}, false}, Case{0.0f, {0, 0, nan}, false}}) {
        std::uint8_t bits[64] = {};
        BitWriter writer(bits, sizeof bits);
        writer.write_bits(5, 3);
        writer.write_float(c.number);
        writer.write_vector3(c.vector);
        BitReader measure(bits, writer.bytes_used());
        EXPECT_EQ(definitions.skip_arguments(measure, 0), c.finite) << c.number;
        EXPECT_EQ(measure.bytes_used(), writer.bytes_used()) << "measured whole";
        BitReader reader(bits, writer.bytes_used());
        if (c.finite) {
            EXPECT_EQ(definitions.read_arguments(reader, 0)[1].to_number(), 1.5f);
        } else {
            EXPECT_THROW(definitions.read_arguments(reader, 0), PacketError);
        }

        // The packet: message number 0, the bits, then a byte of the next packet.
        std::vector<std::uint8_t> body{0};
        body.insert(body.end(), bits, bits + writer.bytes_used());
        body.push_back(0xAB);
        PacketReader packet_reader(body.data(), body.size());
        auto* const call = new RPCUnreliablePacket;  // released with the frame
        if (c.finite) {
            call->read(packet_reader);
        } else {
            EXPECT_THROW(call->read(packet_reader), PacketError);
        }
        EXPECT_EQ(packet_reader.remaining(), 1u);

        // A stats block: definition 0, a unit reference and the value.
        std::uint8_t block_bits[64] = {};
        BitWriter block_writer(block_bits, sizeof block_bits);
        write_unit_reference(block_writer, UnitReference{});
        block_writer.write_float(c.vector.y + c.number);
        std::vector<std::uint8_t> block_body{0};
        block_body.insert(block_body.end(), block_bits, block_bits + block_writer.bytes_used());
        block_body.push_back(0xAB);
        PacketReader block_reader(block_body.data(), block_body.size());
        auto* const stats = new ClientStatsblockPacket;
        if (std::isfinite(c.vector.y + c.number)) {
            stats->read(block_reader);
        } else {
            EXPECT_THROW(stats->read(block_reader), PacketError);
        }
        EXPECT_EQ(block_reader.remaining(), 1u);
    }
    PacketDefinitions::install(nullptr);
    test::end_frame();
}

}  // namespace
}  // namespace kvr

// The declared remote calls: RPC messages and the stats-block layouts that
// travel over the network, read from the `rpc` elements of the network
// settings file, with the encoding of every parameter type.
//
//     <rpc>
//       <message name="fire" delivery="reliable" check="client_to_server">
//         <param name="shooter" type="unit"/>
//         <param name="power" type="float" min="0" max="100" step="0.5"/>
//       </message>
//       <statsblock name="score">
//         <var name="kills" type="int" min="0" max="255"/>
//       </statsblock>
//     </rpc>
//
// Messages and stats-block definitions are numbered by their position among
// all `rpc` elements read, in file order; two copies talk only when they
// read the same declarations in the same order. Unknown element names,
// attribute words and type words are not errors (an unknown type carries
// nothing). Numbers travel in one byte, so declarations past the 256th of
// their kind are left out (the log says so).
//
// Encoding (write_value, read_value, skip_value) follows each parameter's
// type; values that name units, bodies, objects, animation states and
// effects go through the network's unit layer (network_handlers.h). One
// message (and one stats block) keeps one current unit, which object3d and
// animation_state parameters are resolved against.
//
// Failures: writing a value of the wrong kind throws script::TSError
// "Unexpected type in variant call." (or the conversion's "Value is not of
// type <X> it is of type ..."); reading past the data throws UnpackError; a
// stats block that lacks a declared value throws RPCStatsblockError "[RPC]
// Value <name> not found in statsblock.". Stats blocks nested deeper than
// max_nesting, or a call that would touch more than max_values values,
// throw UnpackError when read and TSError when written, so that no
// declaration makes a small packet costly. An unquantized float or vector
// that is not finite throws PacketError when read; skipping reports it
// instead, once the value is passed. A statsblock parameter whose name
// has no `statsblock` declaration carries nothing and reads as void. A
// text longer than 255 bytes throws TextTooLong when written (never cut);
// a number outside its declared range is written as the nearest end, which
// note_value names for the caller to say, and write_statsblock (a stats
// block the network sends) says once in the network's log.
//
// Owned by the network object; read once, unchanged afterwards. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "network/quantizers.h"
#include "network/rpc_packets.h"
#include "script/script_value.h"
#include "utility/text/idstring.h"

namespace kvr {

class StatsBlock;
class XMLNode;

namespace script {
class MemberSet;
}  // namespace script

// A stats block lacks a value that its declaration names.
class RPCStatsblockError : public std::runtime_error {
public:
    explicit RPCStatsblockError(const std::string& message) : std::runtime_error(message) {}
};

struct RPCParamDefinition {
    enum Type : std::int32_t {
        unknown = 0,
        boolean = 1,
        integer = 2,
        real = 3,
        vector3 = 4,
        rotation = 5,
        string = 6,
        unit = 7,
        body = 8,
        object3d = 9,
        animation_state = 10,
        effect = 11,
        physic_effect = 12,
        statsblock = 13,
        unit_vector = 14,
    };

    script::idstring name;
    std::int32_t type = unknown;
    bool quantised = false;
    QuantizedInt int_range;
    QuantizedFloat float_quantiser;
    QuantizedFloat vector_quantiser;
    QuantizedFloat unit_vector_quantiser;
    QuantizedRotation rotation_quantiser;
};

struct RPCMessageDefinition {
    script::idstring name;
    script::idstring receiver;
    std::vector<RPCParamDefinition> params;
    std::int32_t delivery = 2;
    std::int32_t check = 0;  // 0 none, 1 client to server, 2 server to client
};

struct RPCStatsblockDefinition {
    script::idstring name;
    std::vector<RPCParamDefinition> vars;
};

// What the wire does to a value its declaration cannot carry as it is: a
// quantised number outside its declared range (min and max of an int, of a
// quantised float or of each component of a quantised vector) travels as
// the nearest end, and is noted ("is 150, outside 0 to 100, the parameter's
// range; it is sent as 100"; "has a component ..." for a vector); a text
// longer than 255 bytes, or a raw float that is not finite, cannot travel,
// and is noted as refused. Empty text: the value travels as it is (values
// of other kinds are checked when written).
struct ValueNote {
    std::string text;
    bool refused = false;
};
ValueNote note_value(const RPCParamDefinition& param, const script::ScriptValue& value);

// A note on one value of a call or stats block, with where it is:
// "argument 2 (\"force\")", "argument 3's value \"kills\"" or "value \"kills\"".
struct PlacedValueNote {
    std::string place;
    ValueNote note;
};

class RPCDefinitions final : public PacketDefinitions {
public:
    static constexpr std::size_t max_messages = 256;
    static constexpr std::size_t max_statsblocks = 256;
    static constexpr std::int32_t max_nesting = 8;
    static constexpr std::int32_t max_values = 4096;

    // The codec's state for one message or stats block: the current unit
    // (void: none) and the work left.
    struct Context {
        script::ScriptValue unit;
        std::int32_t depth = 0;
        std::int32_t* values_left = nullptr;
        // Set when a number read is not finite; without it such a number
        // throws PacketError.
        bool* non_finite = nullptr;
    };

    RPCDefinitions();
    ~RPCDefinitions() override;
    RPCDefinitions(const RPCDefinitions&) = delete;
    RPCDefinitions& operator=(const RPCDefinitions&) = delete;

    // Appends the declarations of one `rpc` element.
    void load(const XMLNode& rpc);

    const std::vector<RPCMessageDefinition>& messages() const { return messages_; }
    const std::vector<RPCStatsblockDefinition>& statsblocks() const { return statsblocks_; }
    // The definition number of the name, or -1.
    std::int32_t statsblock_number(script::idstring name) const override;

    void write_value(const RPCParamDefinition& param, BitWriter& writer, const script::ScriptValue& value,
                     Context& context) const;
    script::ScriptValue read_value(const RPCParamDefinition& param, BitReader& reader,
                                   Context& context) const;
    void skip_value(const RPCParamDefinition& param, BitReader& reader, Context& context) const;
    void write_statsblock(const RPCStatsblockDefinition& definition, BitWriter& writer,
                          const StatsBlock& block, Context& outer) const;
    // Null block: the values are read and dropped.
    void read_statsblock(const RPCStatsblockDefinition& definition, BitReader& reader, StatsBlock* block,
                         Context& outer) const;
    void skip_statsblock(const RPCStatsblockDefinition& definition, BitReader& reader, Context& outer) const;

    std::uint32_t declarations_digest() const override;

    // The arguments of a received call, decoded by the message's parameters.
    script::ArgumentList read_arguments(BitReader& reader, std::int32_t message) const;

    // The notes (note_value) on a call's arguments, the values of the stats
    // blocks among them included, in the order they are written; a value
    // the writer will refuse for its kind is passed over.
    std::vector<PlacedValueNote> argument_notes(std::int32_t message,
                                                const script::ArgumentList& arguments) const;
    // The same for the values of a stats block sent by its definition.
    std::vector<PlacedValueNote> statsblock_notes(std::int32_t definition, const StatsBlock& block) const;

    // PacketDefinitions.
    std::int32_t message_count() const override { return static_cast<std::int32_t>(messages_.size()); }
    std::int32_t parameter_count(std::int32_t message) const override;
    void write_arguments(BitWriter& writer, std::int32_t message,
                         const script::ArgumentList& arguments) const override;
    bool skip_arguments(BitReader& reader, std::int32_t message) const override;
    std::int32_t statsblock_count() const override { return static_cast<std::int32_t>(statsblocks_.size()); }
    script::idstring statsblock_name(std::int32_t definition) const override;
    void write_statsblock(BitWriter& writer, std::int32_t definition, const StatsBlock* block) const override;
    bool skip_statsblock(BitReader& reader, std::int32_t definition) const override;
    void read_statsblock(BitReader& reader, std::int32_t definition, StatsBlock* block) const override;

    // The member table of the callers (rpc_caller.h): one member per
    // message, then the fixed ones; made by the first caller and kept.
    script::MemberSet& caller_members();

private:
    std::vector<RPCMessageDefinition> messages_;
    std::vector<RPCStatsblockDefinition> statsblocks_;
    std::map<script::idstring, std::int32_t> statsblock_index_;
    // A block may hold itself: the values looked at count against
    // max_values (a call that holds more is refused when written).
    void add_notes(const RPCParamDefinition& param, const script::ScriptValue& value,
                   const std::string& place, std::int32_t depth, std::int32_t& values_left,
                   std::vector<PlacedValueNote>& notes) const;
    void add_block_notes(const RPCStatsblockDefinition& definition, const StatsBlock& block,
                         const std::string& prefix, std::int32_t depth, std::int32_t& values_left,
                         std::vector<PlacedValueNote>& notes) const;

    std::unique_ptr<script::MemberSet> caller_members_;
    // Computed on first use after a load.
    mutable std::uint32_t digest_ = 0;
    mutable bool digest_known_ = false;
    // Stats-block values that were said clamped or refused, by definition
    // and place: a block sent every tick says each once.
    mutable std::set<std::pair<std::int32_t, std::string>> said_statsblock_notes_;
};

}  // namespace kvr

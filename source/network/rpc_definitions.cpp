#include "network/rpc_definitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "network/network_handlers.h"
#include "network/unpack_error.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "script/member_set.h"
#include "script/script_error.h"
#include "script/variant.h"
#include "utility/math/math_types.h"
#include "utility/text/number_text.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::interned;
using script::ScriptValue;
using script::Variant;
using Param = RPCParamDefinition;

struct TypeWord {
    const char* word;
    std::int32_t type;
};

constexpr TypeWord type_words[] = {
    {"bool", Param::boolean},
    {"int", Param::integer},
    {"float", Param::real},
    {"vector3", Param::vector3},
    {"rotation", Param::rotation},
    {"string", Param::string},
    {"unit", Param::unit},
    {"body", Param::body},
    {"object3d", Param::object3d},
    {"animation_state", Param::animation_state},
    {"effect", Param::effect},
    {"physic_effect", Param::physic_effect},
    {"statsblock", Param::statsblock},
    {"unit_vector", Param::unit_vector},
};

std::int32_t type_of(idstring word) {
    for (const TypeWord& entry : type_words) {
        if (idstring(entry.word) == word) return entry.type;
    }
    return Param::unknown;
}

// Whether a float range has few enough steps to quantise (a step of 0 or
// a range that is not a number has not).
bool quantisable(float minimum, float maximum, float step) {
    const long double steps = (static_cast<long double>(maximum) - minimum) / static_cast<long double>(step);
    return steps < 2000000000.0L;
}

// Whether the parameter's quantiser has a single code where its range asks
// for more: a max below min, a step below zero, too few bits for a
// rotation's or a unit vector's parts. Every value then travels as the
// lowest one.
bool holds_no_step(const Param& param) {
    switch (param.type) {
        case Param::integer:
            return param.int_range.highest < param.int_range.lowest;
        case Param::real:
        case Param::vector3: {
            const QuantizedFloat& q =
                param.type == Param::real ? param.float_quantiser : param.vector_quantiser;
            return param.quantised && (!(q.step > 0.0f) || q.max < q.min);
        }
        case Param::rotation:
            return param.rotation_quantiser.component.highest <= 0;
        case Param::unit_vector:
            return param.unit_vector_quantiser.highest <= 0;
        default:
            return false;
    }
}

Param parse_param(const XMLNode& element) {
    Param param;
    element.read_id(param.name, interned<"name">());
    idstring word;
    element.read_id(word, interned<"type">());
    param.type = type_of(word);
    if (param.type == Param::unknown && element.has_parameter_id(interned<"type">())) {
        std::vector<std::string_view> known;
        for (const TypeWord& entry : type_words) known.push_back(entry.word);
        warn_data_value("RPC", element, interned<"type">(),
                        "is no parameter type; the parameter carries nothing", known);
    }
    switch (param.type) {
        case Param::integer: {
            std::int32_t minimum = -1000000;
            std::int32_t maximum = 1000000;
            element.read_int(minimum, interned<"min">());
            element.read_int(maximum, interned<"max">());
            param.int_range.set_range(minimum, maximum);
            param.quantised = true;
            break;
        }
        case Param::real:
        case Param::vector3: {
            float minimum = -100000.0f;
            float maximum = 100000.0f;
            float step = 0.01f;
            element.read_float(minimum, interned<"min">());
            element.read_float(maximum, interned<"max">());
            element.read_float(step, interned<"step">());
            if (quantisable(minimum, maximum, step)) {
                QuantizedFloat& quantiser =
                    param.type == Param::real ? param.float_quantiser : param.vector_quantiser;
                quantiser.set_range_step(minimum, maximum, step);
                param.quantised = true;
            }
            break;
        }
        case Param::rotation: {
            std::int32_t bits = 26;
            element.read_int(bits, interned<"bits">());
            param.rotation_quantiser.set_bits(bits);
            param.quantised = true;
            break;
        }
        case Param::unit_vector: {
            float step = 0.0f;
            std::int32_t bits = 13;
            element.read_float(step, interned<"step">());
            element.read_int(bits, interned<"bits">());
            if (step == 0.0f) {
                param.unit_vector_quantiser.set_unit_range_bits(bits);
            } else {
                param.unit_vector_quantiser.set_unit_range_step(step);
            }
            break;
        }
        default:
            break;
    }
    // Both copies read the declaration alike, so it stays as it is; but no
    // value of it can get through, which a misspelt range must not hide.
    if (holds_no_step(param))
        network_log("[RPC] " + element.location_text() + ": parameter \"" + param.name.text() +
                    "\" has no room between its values (min, max, step or bits); every value travels as the "
                    "lowest one");
    return param;
}

bool is_element(const XMLNode* node, idstring name) {
    return node != nullptr && node->kind() == XMLNode::element && node->name_id() == name;
}

void expect_kind(const Variant& variant, std::int32_t kind) { variant.expect_type(kind); }

// Counts one value against the call's budget.
void spend(RPCDefinitions::Context& context, bool reading) {
    if (context.values_left == nullptr) return;
    if (--*context.values_left < 0) {
        if (reading) throw UnpackError();
        throw script::TSError("[RPC] A call holds more than " + std::to_string(RPCDefinitions::max_values) +
                              " values.");
    }
}

// A context for a nested stats block: its own current unit, one level
// deeper, the same budget.
RPCDefinitions::Context nested(const RPCDefinitions::Context& outer, bool reading) {
    if (outer.depth >= RPCDefinitions::max_nesting) {
        if (reading) throw UnpackError();
        throw script::TSError("[RPC] Stats blocks nest deeper than " +
                              std::to_string(RPCDefinitions::max_nesting) + " levels.");
    }
    RPCDefinitions::Context inner;
    inner.depth = outer.depth + 1;
    inner.values_left = outer.values_left;
    inner.non_finite = outer.non_finite;
    return inner;
}

// Raw floats from a peer: a value that is not finite never reaches a script.
void check_finite(bool finite, const RPCDefinitions::Context& context) {
    if (finite) return;
    if (context.non_finite == nullptr) throw PacketError("RPC value that is not finite");
    *context.non_finite = true;
}

[[noreturn]] void missing_value(idstring name) {
    throw RPCStatsblockError("[RPC] Value " + name.text() + " not found in statsblock.");
}

const QuantizedInt& rpc_index(std::int32_t type) {
    const GameQuantizers& q = game_quantizers();
    switch (type) {
        case Param::object3d:
            return q.rpc_indexes[0];
        case Param::animation_state:
            return q.rpc_indexes[1];
        case Param::effect:
            return q.rpc_indexes[2];
        default:
            return q.rpc_indexes[3];
    }
}

}  // namespace

RPCDefinitions::RPCDefinitions() = default;
RPCDefinitions::~RPCDefinitions() {
    if (PacketDefinitions::current() == this) PacketDefinitions::install(nullptr);
}

void RPCDefinitions::load(const XMLNode& rpc) {
    digest_known_ = false;
    for (const XMLNode* child : rpc.children()) {
        if (is_element(child, interned<"message">())) {
            if (messages_.size() >= max_messages) {
                network_log("[RPC] More than 256 messages declared; " + child->location_text() +
                            " is left out.");
                continue;
            }
            RPCMessageDefinition message;
            child->read_id(message.name, interned<"name">());
            child->read_id(message.receiver, interned<"receiver">());
            for (const RPCMessageDefinition& earlier : messages_) {
                if (earlier.name != message.name || message.name.empty()) continue;
                warn_data_value(
                    "RPC", *child, interned<"name">(),
                    "names a message declared already; scripts reach only one of them by the name");
                break;
            }
            idstring delivery;
            if (child->read_id(delivery, interned<"delivery">())) {
                if (delivery == interned<"unreliable">()) {
                    message.delivery = 0;
                } else if (delivery == interned<"reliable">()) {
                    message.delivery = 1;
                } else if (delivery != interned<"ordered">()) {
                    warn_data_value("RPC", *child, interned<"delivery">(),
                                    "is none of unreliable, reliable, ordered; the message is sent ordered",
                                    {"unreliable", "reliable", "ordered"});
                }
            }
            for (const XMLNode* param : child->children()) {
                if (is_element(param, interned<"param">())) message.params.push_back(parse_param(*param));
            }
            idstring check;
            if (child->read_id(check, interned<"check">())) {
                if (check == interned<"client_to_server">()) {
                    message.check = 1;
                } else if (check == interned<"server_to_client">()) {
                    message.check = 2;
                } else {
                    warn_data_value(
                        "RPC", *child, interned<"check">(),
                        "is none of client_to_server, server_to_client; the message is not checked",
                        {"client_to_server", "server_to_client"});
                }
            }
            messages_.push_back(std::move(message));
        } else if (is_element(child, interned<"statsblock">())) {
            if (statsblocks_.size() >= max_statsblocks) {
                network_log("[RPC] More than 256 stats blocks declared; " + child->location_text() +
                            " is left out.");
                continue;
            }
            RPCStatsblockDefinition definition;
            child->read_id(definition.name, interned<"name">());
            for (const XMLNode* var : child->children()) {
                if (is_element(var, interned<"var">())) definition.vars.push_back(parse_param(*var));
            }
            if (statsblock_index_.count(definition.name) != 0 && !definition.name.empty()) {
                warn_data_value("RPC", *child, interned<"name">(),
                                "names a stats block declared already; its name finds this later one");
            }
            statsblock_index_[definition.name] = static_cast<std::int32_t>(statsblocks_.size());
            statsblocks_.push_back(std::move(definition));
        }
    }
}

std::int32_t RPCDefinitions::statsblock_number(idstring name) const {
    const auto found = statsblock_index_.find(name);
    return found == statsblock_index_.end() ? -1 : found->second;
}

namespace {

// FNV-1a over the parts, each ended so that "ab","c" and "a","bc" differ.
class Digest {
public:
    void add(std::string_view text) {
        for (const char c : text) byte(static_cast<std::uint8_t>(c));
        byte(0);
    }
    void add(std::int64_t number) {
        for (int i = 0; i < 8; ++i)
            byte(static_cast<std::uint8_t>(static_cast<std::uint64_t>(number) >> (8 * i)));
    }
    void add(float number) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        add(static_cast<std::int64_t>(bits));
    }
    void add(const QuantizedFloat& q) {
        add(std::int64_t{q.lowest});
        add(std::int64_t{q.highest});
        add(std::int64_t{q.bits});
        add(q.min);
        add(q.max);
        add(q.step);
    }
    void add(const Param& param) {
        add(param.name.text());
        add(std::int64_t{param.type});
        add(std::int64_t{param.quantised});
        add(std::int64_t{param.int_range.lowest});
        add(std::int64_t{param.int_range.highest});
        add(param.float_quantiser);
        add(param.vector_quantiser);
        add(param.unit_vector_quantiser);
        add(param.rotation_quantiser.component);
    }
    std::uint32_t value() const { return hash_ == 0 ? 1 : hash_; }

private:
    void byte(std::uint8_t b) { hash_ = (hash_ ^ b) * 16777619u; }
    std::uint32_t hash_ = 2166136261u;
};

}  // namespace

std::uint32_t RPCDefinitions::declarations_digest() const {
    if (digest_known_) return digest_;
    Digest digest;
    digest.add(static_cast<std::int64_t>(messages_.size()));
    for (const RPCMessageDefinition& message : messages_) {
        digest.add(message.name.text());
        digest.add(message.receiver.text());
        digest.add(std::int64_t{message.delivery});
        digest.add(std::int64_t{message.check});
        digest.add(static_cast<std::int64_t>(message.params.size()));
        for (const Param& param : message.params) digest.add(param);
    }
    digest.add(static_cast<std::int64_t>(statsblocks_.size()));
    for (const RPCStatsblockDefinition& block : statsblocks_) {
        digest.add(block.name.text());
        digest.add(static_cast<std::int64_t>(block.vars.size()));
        for (const Param& var : block.vars) digest.add(var);
    }
    digest_ = digest.value();
    digest_known_ = true;
    return digest_;
}

std::int32_t RPCDefinitions::parameter_count(std::int32_t message) const {
    if (message < 0 || message >= message_count()) return 0;
    return static_cast<std::int32_t>(messages_[static_cast<std::size_t>(message)].params.size());
}

idstring RPCDefinitions::statsblock_name(std::int32_t definition) const {
    if (definition < 0 || definition >= statsblock_count()) return {};
    return statsblocks_[static_cast<std::size_t>(definition)].name;
}

// --- Writing

ValueNote note_value(const Param& param, const ScriptValue& value) {
    const Variant variant(value);
    const auto number = [](double x) { return format_general(x, 9); };
    // A quantised number: outside its range it travels as the nearest end.
    const auto clamped = [&](double x, double minimum, double maximum, double sent) -> std::string {
        if (std::isnan(x)) return "is not a number; it is sent as " + number(sent);
        if (minimum > maximum || (x >= minimum && x <= maximum)) return {};
        return number(x) + ", outside " + number(minimum) + " to " + number(maximum) +
               ", the parameter's range; it is sent as " + number(sent);
    };
    // The end of the range it is clamped to (and then rounded to a step, as
    // any value is).
    const auto decoded = [](const QuantizedFloat& q, float x) {
        return static_cast<double>(std::isnan(x) || x < q.min ? q.min : q.max);
    };
    switch (param.type) {
        case Param::integer: {
            if (variant.kind != Variant::kind_number) return {};
            // Truncated toward zero first: 10.5 is 10, within 0 to 10.
            const QuantizedInt& range = param.int_range;
            const double x = variant.as_number();
            const std::int32_t whole = variant.as_integer();
            const std::int64_t sent =
                std::clamp<std::int64_t>(whole, range.lowest, std::max(range.lowest, range.highest));
            if (!std::isnan(x) && sent == whole) return {};
            const std::string fault = clamped(x, range.lowest, range.highest, static_cast<double>(sent));
            return {std::isnan(x) ? fault : "is " + fault};
        }
        case Param::real: {
            if (variant.kind != Variant::kind_number) return {};
            const float x = variant.as_number();
            if (!param.quantised) {
                if (std::isfinite(x)) return {};
                return {"is " + number(x) + ", not a finite number; the message is not sent", true};
            }
            const QuantizedFloat& q = param.float_quantiser;
            const std::string fault = clamped(x, q.min, q.max, decoded(q, x));
            if (fault.empty()) return {};
            return {std::isnan(x) ? fault : "is " + fault};
        }
        case Param::vector3: {
            if (variant.kind != Variant::kind_vector) return {};
            const Vector3& v = variant.as_vector();
            for (const float x : {v.x, v.y, v.z}) {
                if (!param.quantised) {
                    if (std::isfinite(x)) continue;
                    return {"has a component " + number(x) + ", not a finite number; the message is not sent",
                            true};
                }
                const QuantizedFloat& q = param.vector_quantiser;
                const std::string fault = clamped(x, q.min, q.max, decoded(q, x));
                if (!fault.empty()) return {"has a component " + (std::isnan(x) ? "that " + fault : fault)};
            }
            return {};
        }
        case Param::string:
            if (variant.kind != Variant::kind_string || variant.as_string().size() <= max_text_bytes)
                return {};
            return {"is " + std::string(TextTooLong(variant.as_string().size()).what()) +
                        "; the message is not sent",
                    true};
        default:
            return {};
    }
}

void RPCDefinitions::add_notes(const Param& param, const ScriptValue& value, const std::string& place,
                               std::int32_t depth, std::int32_t& values_left,
                               std::vector<PlacedValueNote>& notes) const {
    if (--values_left < 0) return;
    if (param.type != Param::statsblock) {
        ValueNote note = note_value(param, value);
        if (!note.text.empty()) notes.push_back({place, std::move(note)});
        return;
    }
    const StatsBlock* const block = script::to_native<StatsBlock>(value);
    const std::int32_t number = statsblock_number(param.name);
    if (block == nullptr || number < 0 || depth >= max_nesting) return;
    add_block_notes(statsblocks_[static_cast<std::size_t>(number)], *block, place + "'s ", depth + 1,
                    values_left, notes);
}

void RPCDefinitions::add_block_notes(const RPCStatsblockDefinition& definition, const StatsBlock& block,
                                     const std::string& prefix, std::int32_t depth, std::int32_t& values_left,
                                     std::vector<PlacedValueNote>& notes) const {
    for (const Param& var : definition.vars) {
        if (values_left <= 0) return;
        const std::int32_t index = block.find_value(var.name);
        if (index >= 0)
            add_notes(var, block.get_value(index), prefix + "value \"" + var.name.text() + "\"", depth,
                      values_left, notes);
    }
}

std::vector<PlacedValueNote> RPCDefinitions::argument_notes(std::int32_t message,
                                                            const ArgumentList& arguments) const {
    std::vector<PlacedValueNote> notes;
    if (message < 0 || message >= message_count()) return notes;
    const std::vector<Param>& params = messages_[static_cast<std::size_t>(message)].params;
    std::int32_t values_left = max_values;
    for (std::size_t i = 0; i < params.size() && i < arguments.size(); ++i) {
        const std::string named =
            params[i].name.empty() ? std::string() : " (\"" + params[i].name.text() + "\")";
        add_notes(params[i], arguments[i], "argument " + std::to_string(i + 1) + named, 0, values_left,
                  notes);
    }
    return notes;
}

std::vector<PlacedValueNote> RPCDefinitions::statsblock_notes(std::int32_t definition,
                                                              const StatsBlock& block) const {
    std::vector<PlacedValueNote> notes;
    if (definition < 0 || definition >= statsblock_count()) return notes;
    std::int32_t values_left = max_values;
    add_block_notes(statsblocks_[static_cast<std::size_t>(definition)], block, "", 1, values_left, notes);
    return notes;
}

void RPCDefinitions::write_value(const Param& param, BitWriter& writer, const ScriptValue& value,
                                 Context& context) const {
    spend(context, false);
    NetworkUnitLayer& units = network_unit_layer();
    const Variant variant(value);
    const bool dead = variant.kind == Variant::kind_void;
    switch (param.type) {
        case Param::boolean:
            expect_kind(variant, Variant::kind_boolean);
            writer.write_bits(variant.as_boolean() ? 1u : 0u, 1);
            break;
        case Param::integer:
            expect_kind(variant, Variant::kind_number);
            param.int_range.write(writer, variant.as_integer());
            break;
        case Param::real:
            expect_kind(variant, Variant::kind_number);
            if (param.quantised) {
                param.float_quantiser.write(writer, variant.as_number());
            } else {
                writer.write_float(variant.as_number());
            }
            break;
        case Param::vector3:
        case Param::unit_vector: {
            Vector3 v;
            if (!dead) {
                expect_kind(variant, Variant::kind_vector);
                v = variant.as_vector();
            }
            if (param.type == Param::unit_vector) {
                param.unit_vector_quantiser.write_unit_vector(writer, v);
            } else if (param.quantised) {
                param.vector_quantiser.write_vector3(writer, v);
            } else {
                writer.write_vector3(v);
            }
            break;
        }
        case Param::rotation: {
            GQuat q;
            if (!dead) {
                expect_kind(variant, Variant::kind_rotation);
                q = variant.as_rotation();
            }
            param.rotation_quantiser.write(writer, q);
            break;
        }
        case Param::string:
            expect_kind(variant, Variant::kind_string);
            writer.write_string(variant.as_string());
            break;
        case Param::unit:
            if (dead) {
                write_unit_reference(writer, UnitReference{});
            } else {
                expect_kind(variant, Variant::kind_value);
                ScriptValue unit;
                write_unit_reference(writer, units.unit_reference(value, unit));
                context.unit = unit;
            }
            break;
        case Param::body: {
            std::int32_t index = -1;
            UnitReference owner;
            if (!dead) {
                expect_kind(variant, Variant::kind_value);
                owner = units.body_reference(value, index);
            }
            write_unit_reference(writer, owner);
            game_quantizers().body_index.write(writer, index);
            break;
        }
        case Param::object3d: {
            std::int32_t number = -1;
            if (!dead) {
                expect_kind(variant, Variant::kind_value);
                number = units.object_number(context.unit, value);
            }
            rpc_index(param.type).write(writer, number);
            break;
        }
        case Param::animation_state:
        case Param::effect:
        case Param::physic_effect: {
            std::int32_t number = -1;
            if (!dead) {
                expect_kind(variant, Variant::kind_string);
                const std::string& name = variant.as_string();
                number = param.type == Param::animation_state ? units.state_number(context.unit, name)
                         : param.type == Param::effect        ? units.effect_number(name)
                                                              : units.physic_effect_number(name);
            }
            rpc_index(param.type).write(writer, number);
            break;
        }
        case Param::statsblock: {
            expect_kind(variant, Variant::kind_value);
            StatsBlock* const block = script::to_native<StatsBlock>(value);
            if (block == nullptr) script::detail::throw_not_of_type(StatsBlock::script_name, value);
            const std::int32_t number = statsblock_number(param.name);
            if (number >= 0)
                write_statsblock(statsblocks_[static_cast<std::size_t>(number)], writer, *block, context);
            break;
        }
        default:
            break;
    }
}

void RPCDefinitions::write_statsblock(const RPCStatsblockDefinition& definition, BitWriter& writer,
                                      const StatsBlock& block, Context& outer) const {
    Context context = nested(outer, false);
    for (const Param& var : definition.vars) {
        const std::int32_t index = block.find_value(var.name);
        if (index < 0) missing_value(var.name);
        write_value(var, writer, block.get_value(index), context);
    }
}

void RPCDefinitions::write_arguments(BitWriter& writer, std::int32_t message,
                                     const ArgumentList& arguments) const {
    if (message < 0 || message >= message_count()) return;
    const RPCMessageDefinition& definition = messages_[static_cast<std::size_t>(message)];
    std::int32_t budget = max_values;
    Context context;
    context.values_left = &budget;
    for (std::size_t i = 0; i < definition.params.size() && i < arguments.size(); ++i) {
        write_value(definition.params[i], writer, arguments[i], context);
    }
}

void RPCDefinitions::write_statsblock(BitWriter& writer, std::int32_t definition,
                                      const StatsBlock* block) const {
    if (definition < 0 || definition >= statsblock_count() || block == nullptr) return;
    // The network sends the block at its send ticks, no script line to name:
    // each value is said once, in the network's log. A refused one (a text
    // too long) fails the write below, which the sender says.
    for (const PlacedValueNote& placed : statsblock_notes(definition, *block)) {
        if (placed.note.refused) continue;
        if (said_statsblock_notes_.insert({definition, placed.place}).second)
            network_log("[Network] Stats block \"" +
                        statsblocks_[static_cast<std::size_t>(definition)].name.text() +
                        "\": " + placed.place + " " + placed.note.text + " (said once)");
    }
    std::int32_t budget = max_values;
    Context context;
    context.values_left = &budget;
    write_statsblock(statsblocks_[static_cast<std::size_t>(definition)], writer, *block, context);
}

// --- Reading

ScriptValue RPCDefinitions::read_value(const Param& param, BitReader& reader, Context& context) const {
    spend(context, true);
    NetworkUnitLayer& units = network_unit_layer();
    switch (param.type) {
        case Param::boolean:
            return ScriptValue::from_bool(reader.read_bits(1) != 0);
        case Param::integer:
            return ScriptValue::from_int(param.int_range.read(reader));
        case Param::real: {
            const float value = param.quantised ? param.float_quantiser.read(reader) : reader.read_float();
            check_finite(std::isfinite(value), context);
            return ScriptValue::from_number(value);
        }
        case Param::vector3: {
            const Vector3 value =
                param.quantised ? param.vector_quantiser.read_vector3(reader) : reader.read_vector3();
            check_finite(std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z), context);
            return ScriptValue::from_vector3(value);
        }
        case Param::unit_vector:
            return ScriptValue::from_vector3(param.unit_vector_quantiser.read_unit_vector(reader));
        case Param::rotation:
            return ScriptValue::from_rotation(param.rotation_quantiser.read(reader));
        case Param::string:
            return ScriptValue::from_string(reader.read_string());
        case Param::unit:
            context.unit = units.find_unit(read_unit_reference(reader));
            return context.unit;
        case Param::body: {
            const UnitReference owner = read_unit_reference(reader);
            const std::int32_t index = game_quantizers().body_index.read(reader);
            return units.find_body(owner, index);
        }
        case Param::object3d:
            return units.find_object(context.unit, rpc_index(param.type).read(reader));
        case Param::animation_state:
            return ScriptValue::from_string(
                units.state_name(context.unit, rpc_index(param.type).read(reader)));
        case Param::effect:
            return ScriptValue::from_string(units.effect_name(rpc_index(param.type).read(reader)));
        case Param::physic_effect:
            return ScriptValue::from_string(units.physic_effect_name(rpc_index(param.type).read(reader)));
        case Param::statsblock: {
            const std::int32_t number = statsblock_number(param.name);
            if (number < 0) return {};
            const StatsBlockDatabase* const database = Singleton<StatsBlockDatabase>::instance();
            auto block = database != nullptr
                             ? std::make_unique<StatsBlock>(database->get_template(param.name))
                             : std::make_unique<StatsBlock>();
            read_statsblock(statsblocks_[static_cast<std::size_t>(number)], reader, block.get(), context);
            block->set_script_owned(true);
            return ScriptValue::from_object(block.release());
        }
        default:
            return {};
    }
}

void RPCDefinitions::read_statsblock(const RPCStatsblockDefinition& definition, BitReader& reader,
                                     StatsBlock* block, Context& outer) const {
    Context context = nested(outer, true);
    for (const Param& var : definition.vars) {
        if (block == nullptr) {
            read_value(var, reader, context);
            continue;
        }
        const std::int32_t index = block->find_value(var.name);
        if (index < 0) missing_value(var.name);
        block->set_value(index, read_value(var, reader, context));
    }
}

ArgumentList RPCDefinitions::read_arguments(BitReader& reader, std::int32_t message) const {
    ArgumentList arguments;
    if (message < 0 || message >= message_count()) return arguments;
    std::int32_t budget = max_values;
    Context context;
    context.values_left = &budget;
    for (const Param& param : messages_[static_cast<std::size_t>(message)].params) {
        arguments.push_back(read_value(param, reader, context));
    }
    return arguments;
}

// --- Skipping

void RPCDefinitions::skip_value(const Param& param, BitReader& reader, Context& context) const {
    if (param.type == Param::statsblock) {
        spend(context, true);
        const std::int32_t number = statsblock_number(param.name);
        if (number >= 0) skip_statsblock(statsblocks_[static_cast<std::size_t>(number)], reader, context);
        return;
    }
    if (param.type == Param::unit || param.type == Param::body) {
        // Resolving the reference is not needed to measure it.
        spend(context, true);
        read_unit_reference(reader);
        if (param.type == Param::body) game_quantizers().body_index.read(reader);
        return;
    }
    Context scratch;
    scratch.values_left = context.values_left;
    scratch.non_finite = context.non_finite;
    read_value(param, reader, scratch);
}

void RPCDefinitions::skip_statsblock(const RPCStatsblockDefinition& definition, BitReader& reader,
                                     Context& outer) const {
    Context context = nested(outer, true);
    for (const Param& var : definition.vars) skip_value(var, reader, context);
}

bool RPCDefinitions::skip_arguments(BitReader& reader, std::int32_t message) const {
    if (message < 0 || message >= message_count()) return true;
    std::int32_t budget = max_values;
    bool non_finite = false;
    Context context;
    context.values_left = &budget;
    context.non_finite = &non_finite;
    for (const Param& param : messages_[static_cast<std::size_t>(message)].params)
        skip_value(param, reader, context);
    return !non_finite;
}

bool RPCDefinitions::skip_statsblock(BitReader& reader, std::int32_t definition) const {
    if (definition < 0 || definition >= statsblock_count()) return true;
    std::int32_t budget = max_values;
    bool non_finite = false;
    Context context;
    context.values_left = &budget;
    context.non_finite = &non_finite;
    skip_statsblock(statsblocks_[static_cast<std::size_t>(definition)], reader, context);
    return !non_finite;
}

void RPCDefinitions::read_statsblock(BitReader& reader, std::int32_t definition, StatsBlock* block) const {
    if (definition < 0 || definition >= statsblock_count()) return;
    std::int32_t budget = max_values;
    Context context;
    context.values_left = &budget;
    read_statsblock(statsblocks_[static_cast<std::size_t>(definition)], reader, block, context);
}

}  // namespace kvr

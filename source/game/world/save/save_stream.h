// The save-game stream: the state of the world's saved units and the world
// script data, written to and read from any Archive (a file for the Save
// object's "save" and "load", memory for the network's transfer).
//
// Layout (little-endian): u32 version 1, u32 name-table offset, u32 unit
// count, the unit records, the world script data (a keyed data block), then
// the name table (u32 count, zero-terminated texts). Inside the stream every
// name is a u16 index into that table. A record is the u32 stream key, the
// type name's index, a bit-packed unit block (transform, flags, ids,
// constraint flags, body states; at most 2384 bytes) and, when the block
// says so, the unit's keyed script data.
//
// Nothing is cut: a unit with more than 127 bodies or constraints, or
// keyed script data of more than 65,535 entries, has no place in the
// layout, and write refuses the whole stream before it writes a byte
// (SaveLimitError "[Save] ...", naming the unit and the limit).
//
// Failures: read refuses whatever is not a stream this engine writes with
// std::range_error "[Save] The saved game <archive> is damaged: <how>": a
// version other than 1, a name table that lies past the end or that the end
// cuts, records or data that run past the end or do not end where the name
// table begins, a name index outside the table, a value of no known kind,
// and a unit record whose position is not finite or beyond max_coordinate
// or whose rotation is not a unit quaternion (which no unit can be spawned
// with). The records read so far are kept; nothing is applied, so a caller
// that reads the whole stream before it changes anything changes nothing.
// Main thread only; one stream at a time (the serializer's name table is
// set for the whole write or read).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/world/keyed_script_data.h"
#include "network/quantizers.h"
#include "script/checked.h"
#include "utility/math/math_types.h"
#include "utility/system/error.h"
#include "utility/text/idstring.h"

class Archive;

namespace kvr {

// A world that the layout cannot hold; the stream was not written.
class SaveLimitError : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};

class ArchiveNameTable;
class BitReader;
class ScriptValueSerializer;
class Unit;

// The packing of a unit block; integers take the bits of their range.
struct SaveQuantizers {
    SaveQuantizers();

    QuantizedFloat position;          // -100000..100000, step 1
    QuantizedRotation rotation;       // index 0..3, components of 8 bits
    QuantizedInt constraint_count;    // 0..127
    QuantizedInt body_count;          // 0..127
    QuantizedFloat linear_velocity;   // -10000..10000, step 10
    QuantizedFloat angular_velocity;  // -40..40, step 0.1
    QuantizedInt network_id;          // -1..4094
    QuantizedInt editor_id;           // -1..65534
    QuantizedInt motion_type;         // 0..3
};

const SaveQuantizers& save_quantizers();

struct SavedBody {
    Vector3 position;
    GQuat rotation;
    Vector3 linear_velocity;   // engine units: the kit's velocity x 100
    Vector3 angular_velocity;  // as the kit reports it
    bool in_world = false;
    bool active = false;
    // 1 dynamic, 2 keyframed, 3 fixed; 0 none.
    std::int32_t motion_type = 0;

    // Only a body in the world that moves freely carries its state.
    bool carries_state() const { return in_world && motion_type == 1; }
};

struct SavedUnit {
    // Holds a unit block of 127 constraints and 127 bodies with room to spare.
    static constexpr std::size_t block_capacity = 8000;
    static constexpr std::size_t max_entries = 127;
    // A read unit's position lies within this distance of the origin on
    // each axis (a hundred times the range of its bodies' positions), and
    // its rotation's squared length within rotation_tolerance of 1.
    static constexpr float max_coordinate = 1.0e7f;
    static constexpr float rotation_tolerance = 0.01f;

    std::uint32_t stream_key = 0;
    // The captured or re-created unit, not owned: the scripts that saving
    // and loading run may delete it.
    script::Checked<Unit> unit;
    script::idstring type_name;
    Vector3 position;
    GQuat rotation;
    bool enabled = true;
    bool mass_unit = false;
    std::int32_t network_id = -1;
    std::int32_t editor_id = -1;
    std::vector<SavedBody> bodies;
    std::vector<bool> constraint_flags;
    KeyedScriptData script_data;

    // Throws the refusal when the unit does not fit the layout, or its
    // script data holds a value the serializer cannot write.
    void check(ScriptValueSerializer& serializer) const;
    // The record; SaveStream's check has checked it.
    void write(Archive& archive, ArchiveNameTable& names, ScriptValueSerializer& serializer) const;
    void read(Archive& archive, ArchiveNameTable& names, ScriptValueSerializer& serializer);

private:
    void read_block(BitReader& reader);
    bool no_script_data_ = true;
};

class SaveStream {
public:
    static constexpr std::uint32_t version = 1;

    std::vector<std::unique_ptr<SavedUnit>> units;
    KeyedScriptData world_script_data;

    // Throws the refusal when a unit or the world script data does not fit
    // the layout, or holds a value the serializer cannot write.
    void check(ScriptValueSerializer& serializer) const;
    // At the archive's position, after check; the serializer's name table
    // is set for the call and cleared after, also when it throws.
    void write(Archive& archive, ScriptValueSerializer& serializer) const;
    // write without the check, for a caller that has just made it.
    void write_checked(Archive& archive, ScriptValueSerializer& serializer) const;
    // Into an empty stream, leaving the archive after the name table.
    void read(Archive& archive, ScriptValueSerializer& serializer);
};

}  // namespace kvr

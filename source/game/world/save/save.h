// Saved games: the one Save object, the global script library "Save".
//
// "save" writes the world's saved units and the world script data to a file
// (save_stream.h), followed by an info block when the info value is true,
// then a seal (the CRC-32 of every byte before it and seal_marker) and, with
// the info block, its trailer; "load" reads the file whole at once and, when
// it is a save, records it for the next frame's update to load (units of
// saved types deleted, the saved ones re-created and restored, unit
// references resolved, then the extensions' "load" members); "load_info"
// reads the info value alone; "load_script_data" reads the world script
// data without touching the world. The network's transfer uses write_world
// and read_world on memory archives (no seal).
//
// The Save object owns the process's serializer (script_value_serializer.h)
// and installs it for its lifetime, adding the encodings of units and slot
// masks. Units a save refers to are written as references: tag 0 with the
// stream key of a unit of the same save, tag 1 with an editor id, tag 2 with
// the slot, type and position of the nearest unit of that type.
//
// Failures: "save" answers false when the file cannot be opened, and when
// the save would not give back what it was given: a value that the script
// data left out (keyed_script_data.h: a container that holds itself, a
// deleted object) or still holds, or a unit beyond
// SavedUnit::max_coordinate, which the load would call damaged; each is
// said with the calling script's line, and the file keeps the last save.
// Errors of the archive and of script
// members pass to the caller. A world that the
// layout cannot hold (save_stream.h: more than 127 bodies or constraints in
// a unit, more than 65,535 entries of script data) throws SaveLimitError
// "[Save] ..." before the file is opened, so the file keeps the last save;
// write_world throws it before writing. A file that is not a whole save as
// "save" writes it (save_stream.h; its seal, info block and trailer too; a
// file of an older build, without a seal, must end where its stream or info
// trailer does) is refused before anything applies: "load",
// "load_info" and "load_script_data" then print the refusal as a warning
// and answer false, void and null, so the calling script goes on; read_world
// and a pending load that meets one throw std::range_error "[Save] The saved
// game <file> is damaged: <how>". A pending load of a file that does not
// exist ends silently; other errors of a load leave update with the file
// still pending.
//
// Main thread only; one save or load at a time: "save", "load_script_data",
// write_world, read_world and the pending load refuse to run inside another
// (called by the scripts it runs) with script::TSError "[Save] ...", since
// the unit map serves one stream. "load" and "load_info" may run anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/world/script_value_serializer.h"
#include "script/checked.h"
#include "script/class.h"

class Archive;

namespace kvr {

class KeyedScriptData;
class SaveStream;
class Unit;

// The check sum of a save file's seal: the CRC-32 (zip's and PNG's) of the
// bytes, continuing from `crc` (0 to start).
std::uint32_t save_checksum(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);

// A saved unit inside loaded data until the unit is re-created; scripts can
// hold it but call nothing on it. Made for the scripts: deletes itself with
// the last value. (The network's UnitReference is another thing: a unit as
// the wire names it.)
class SaveUnitReference : public Class<SaveUnitReference> {
public:
    static constexpr std::uint32_t class_id = 0xd33d5e91;
    static constexpr std::string_view script_name = "UnitReference";
    static void register_members(script::MemberSet&) {}

    void on_unregistered() override { delete this; }

    script::Checked<Unit> unit;
};

class Save : public Class<Save> {
public:
    static constexpr std::uint32_t class_id = 0xc9cc8cce;
    static constexpr std::string_view script_name = "Save";
    static void register_members(script::MemberSet& set);  // save_members.cpp

    static constexpr std::uint32_t unit_tag = 0x1b630b6f;
    static constexpr std::uint32_t slot_mask_tag = 0x362752e8;
    static constexpr std::uint32_t info_marker = 0xf2846b26;
    static constexpr std::uint32_t seal_marker = 0x1ae35c0d;

    // Installs the serializer; there is one Save at a time.
    Save();
    ~Save() override;
    Save(const Save&) = delete;
    Save& operator=(const Save&) = delete;

    // The one made, or null.
    static Save* instance();

    // Script members. "load" answers whether the file will be loaded: false
    // when it does not exist or is refused (with a warning); either way it
    // replaces the file pending. "save" writes the file whole or not at
    // all (file_writer.h): false, with a warning naming the file and the
    // system's reason, leaves the last save at that name as it was.
    bool load(const std::string& file_name);
    bool save(const std::string& file_name, const script::ScriptValue& info);
    script::ScriptValue load_info(const std::string& file_name);
    KeyedScriptData* load_script_data(const std::string& file_name);

    // The stream of the running world into the archive, and back.
    bool write_world(Archive& archive);
    bool read_world(Archive& archive);

    // The frame's step: loads the pending file, then forgets it (not when
    // the load throws).
    void update();
    bool load_file(const std::string& file_name);
    const std::string& pending_file() const { return pending_file_; }

    ScriptValueSerializer& serializer() { return serializer_; }

    // The main script's "save" and "load" functions, which the library that
    // runs it fills: called with the world script data after the units'
    // extensions (empty: nothing called).
    struct MainScript {
        std::function<void(KeyedScriptData&)> save;
        std::function<void(KeyedScriptData&)> load;
    };
    MainScript& main_script() { return main_script_; }

private:
    struct UnitMap {
        std::map<std::uint32_t, script::Checked<Unit>> units;
        std::unordered_map<const Unit*, std::uint32_t> keys;  // while saving: each saved unit's key
        std::vector<std::pair<std::uint32_t, script::ScriptValue>> pending;  // tag-0 references
        bool reading = false;  // a stream of this Save is being read
        void clear() {
            units.clear();
            keys.clear();
            pending.clear();
        }
    };
    // Clears the map on both ends of a save, also when it throws.
    class UnitMapScope {
    public:
        explicit UnitMapScope(UnitMap& map) : map_(map) { map_.clear(); }
        ~UnitMapScope() { map_.clear(); }
        UnitMapScope(const UnitMapScope&) = delete;
        UnitMapScope& operator=(const UnitMapScope&) = delete;

    private:
        UnitMap& map_;
    };

    static bool write_unit(ScriptValueSerializer& serializer, ArchiveWriteBuffer& bytes,
                           const script::ScriptValue& value);
    static script::ScriptValue read_unit(ScriptValueSerializer& serializer, ArchiveReadAhead& bytes);

    class StreamScope;

    // Tag-0 references are noted only while this reads.
    void read_stream(SaveStream& stream, Archive& archive);
    // A file's stream and what follows it (check_file_tail); the damaged
    // refusal when it is no whole save.
    void read_file(SaveStream& stream, Archive& archive);
    std::int64_t check_file_tail(Archive& archive, std::int64_t stream_end);
    // The refusal as a warning of the calling script's line.
    static void warn_refused(const std::exception& error);
    void collect(SaveStream& stream);
    // `file_name` names the saved game in what is said of it.
    void apply(SaveStream& stream, const std::string& file_name = std::string());

    ScriptValueSerializer serializer_;
    std::string pending_file_;
    UnitMap unit_map_;
    MainScript main_script_;
    bool streaming_ = false;
};

}  // namespace kvr

#include "game/world/save/save.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_update.h"
#include "game/world/keyed_script_data.h"
#include "game/world/mass_units/mass_unit_manager.h"
#include "game/world/network_unit_registry.h"
#include "game/world/save/save_stream.h"
#include "game/world/world.h"
#include "online/stats_block.h"
#include "physics/physic.h"
#include "physics/slot_mask.h"
#include "scene/model/scene_model.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "script/script_error.h"
#include "script/script_value_walk.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_name_table.h"
#include "utility/files/archive_values.h"
#include "utility/files/file_writer.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/objects/collector.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"

namespace kvr {

using script::idstring;

using script::ScriptValue;

namespace {

// Why the stream would not come back as it was given: a value its script
// data would lose, a unit its load refuses (save_stream.h: a position not
// finite or beyond max_coordinate). Empty when it would.
std::string refusal_of(const SaveStream& stream) {
    const auto data_refusal = [](const KeyedScriptData& data, const std::string& owner) -> std::string {
        if (!data.refused().empty())
            return owner + " script data left out the value " + data.refused().front() +
                   " (a save cannot keep it)";
        for (const auto& [key, value] : data.entries()) {
            const std::string dropped = unsaved_part(value);
            if (!dropped.empty())
                return owner + " script data holds under \"" + key.text() + "\" " + dropped +
                       ", which a save cannot keep";
        }
        return {};
    };
    if (std::string why = data_refusal(stream.world_script_data, "the world's"); !why.empty()) return why;
    for (const auto& unit : stream.units) {
        const std::string name = "the unit \"" + unit->type_name.text() + "\"";
        const Vector3& p = unit->position;
        const float far = SavedUnit::max_coordinate;
        if (!(std::fabs(p.x) <= far && std::fabs(p.y) <= far && std::fabs(p.z) <= far))
            return name + " stands at " + script::ClassNumber::text(p.x) + ", " +
                   script::ClassNumber::text(p.y) + ", " + script::ClassNumber::text(p.z) + ", beyond the " +
                   std::to_string(static_cast<std::int64_t>(far)) + " of the origin that a save holds";
        if (std::string why = data_refusal(unit->script_data, name + "'s"); !why.empty()) return why;
    }
    return {};
}

Save* the_save = nullptr;

Vector3 translation_of(const Matrix4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

const idstring info_key("info");
const idstring save_member("save");
const idstring load_member("load");

// Units of a type whose network sync is "none" belong to the level.
bool saved_type(const Unit& unit) {
    return unit.unit_data() != nullptr &&
           unit.unit_data()->network_sync() != unit_database::NetworkSync::none;
}

class SavedUnitsCollector final : public Collector<Unit*> {
public:
    explicit SavedUnitsCollector(std::vector<Unit*>& out) : out_(out) {}
    void collect(Unit* unit) override {
        if (saved_type(*unit) && !unit->network_released()) out_.push_back(unit);
    }

private:
    std::vector<Unit*>& out_;
};

// Object values, so that a deletion that takes linked units along leaves
// the later values void instead of dangling.
class DeletedOnLoadCollector final : public Collector<Unit*> {
public:
    explicit DeletedOnLoadCollector(std::vector<ScriptValue>& out) : out_(out) {}
    void collect(Unit* unit) override {
        if (saved_type(*unit)) out_.push_back(ScriptValue::from_object(unit));
    }

private:
    std::vector<ScriptValue>& out_;
};

// The unit of that type nearest to the position; the first of equals.
class FindUnitCollector final : public Collector<Unit*> {
public:
    FindUnitCollector(idstring type, const Vector3& position) : type_(type), position_(position) {}
    void collect(Unit* unit) override {
        if (unit->name() != type_) return;
        const Vector3 d = translation_of(unit->world_matrix()) - position_;
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        if (squared < best_) {
            best_ = squared;
            unit_ = unit;
        }
    }
    Unit* result() const { return best_ < std::numeric_limits<float>::max() ? unit_ : nullptr; }

private:
    idstring type_;
    Vector3 position_;
    float best_ = std::numeric_limits<float>::max();
    Unit* unit_ = nullptr;
};

UnitManager* unit_manager() {
    World* const world = World::instance();
    return world != nullptr ? world->unit_manager() : nullptr;
}

Unit* unit_of(const ScriptValue& value) {
    void* const part = value.cast_to(Unit::class_id);
    return part == nullptr ? nullptr : static_cast<Unit*>(static_cast<script::ScriptInterface*>(part));
}

SaveUnitReference* reference_of(const ScriptValue& value) {
    void* const part = value.cast_to(SaveUnitReference::class_id);
    return part == nullptr ? nullptr
                           : static_cast<SaveUnitReference*>(static_cast<script::ScriptInterface*>(part));
}

// Calls the member on every extension of the unit that has it. A member
// may delete this unit or others: the walk ends with the unit.
void call_extensions(const script::Checked<Unit>& held, idstring member, KeyedScriptData& data) {
    for (std::int32_t i = 0;; ++i) {
        Unit* const unit = held.get();
        if (unit == nullptr || i >= unit->extension_count()) return;
        script::ArgumentList none;
        const ScriptValue extension = unit->extension_value(i, none);
        const ScriptValue method = extension.get_member(member, false);
        if (!method.to_bool()) continue;
        script::ArgumentList arguments{data.make_value()};
        method.call(arguments);
    }
}

void capture(SavedUnit& record, Unit& unit) {
    record.unit.reset(&unit);
    record.type_name = unit.name();
    record.position = translation_of(unit.world_matrix());
    record.rotation = unit.rotation();
    record.enabled = unit.enabled();
    record.mass_unit = unit.mass_unit();
    record.network_id = unit.network_id();
    record.editor_id = unit.editor_id();
    for (std::int32_t i = 0; i < unit.constraint_count(); ++i)
        record.constraint_flags.push_back(unit.is_constraint_enabled(unit.constraint_name(i)));
    const SceneModel* const model = unit.scene_model();
    if (model == nullptr) return;
    for (const auto& body : model->bodies()) {
        SavedBody saved;
        saved.in_world = body->in_world();
        if (!unit.enabled())
            for (const Body* parked : model->parked_bodies())
                saved.in_world = saved.in_world || parked == body.get();
        saved.active = body->in_world() && body->awake();
        saved.position = body->position();
        saved.rotation = body->rotation();
        if (body->in_world()) saved.linear_velocity = body->velocity();
        saved.angular_velocity = body->angular_velocity();
        saved.motion_type = body->pending_motion_type() != 0 ? body->pending_motion_type() : body->motion_type();
        record.bodies.push_back(saved);
    }
}

void restore(SavedUnit& record, Unit& unit) {
    unit.set_editor_id(record.editor_id);
    if (unit.name() != record.type_name) return;
    if (SceneModel* const model = unit.scene_model()) {
        const auto& bodies = model->bodies();
        for (std::size_t i = 0; i < record.bodies.size() && i < bodies.size(); ++i) {
            const SavedBody& saved = record.bodies[i];
            Body& body = *bodies[i];
            if (saved.motion_type != 0) {
                if (body.in_world() && saved.in_world) {
                    body.set_motion_type(saved.motion_type);
                } else {
                    body.set_pending_motion_type(saved.motion_type);
                }
            }
            body.set_in_world(saved.in_world, true);
            if (saved.carries_state())
                body.restore_state(saved.position, saved.rotation, saved.linear_velocity,
                                   saved.angular_velocity);
            // No scene model here holds its bodies awake on its own account,
            // so a body saved asleep goes back to sleep.
            if (saved.in_world && !saved.active) body.deactivate();
        }
        model->update_objects();
        // Stays updated for one more frame, so the restored places reach
        // the objects and the network sees the unit move.
        model->request_update(1);
    }
    for (std::size_t i = 0; i < record.constraint_flags.size(); ++i) {
        if (static_cast<std::int32_t>(i) >= unit.constraint_count()) break;
        const idstring name = unit.constraint_name(static_cast<std::int32_t>(i));
        if (record.constraint_flags[i]) {
            unit.enable_constraint(name);
        } else {
            unit.disable_constraint(name);
        }
    }
    // Mass units are the mass-unit manager's to switch.
    if (!record.mass_unit) unit_update::set_enabled(unit, record.enabled);
}

// Linked units go first, through the world's road of deletion, whose
// "destroy" members may delete any of them first. A mass unit is left to
// the mass-unit manager: its type goes into `mass_types`, whose units all
// go afterwards.
void delete_for_load(World& world, Unit* unit, std::set<idstring>& mass_types) {
    // A replicating client's world is the server's: its copies just go.
    if (NetworkUnitRegistry::replicating_client()) {
        NetworkUnitRegistry::instance().remove_unit(unit);
        return;
    }
    const script::Checked<Unit> held(unit);
    std::vector<script::Checked<Unit>> linked;
    for (Unit* other : unit->linked_units()) linked.emplace_back(other);
    for (const script::Checked<Unit>& other : linked) {
        if (Unit* const alive = other.get()) delete_for_load(world, alive, mass_types);
    }
    if (!held) return;
    if (unit->mass_unit() && MassUnitManagerInterface::instance() != nullptr) {
        mass_types.insert(unit->name());
        return;
    }
    world.delete_unit(unit);
}

// A reference becomes its unit's value (void when it has none); containers
// are resolved inside, map keys left alone. The walk bounds it as the
// serializer bounds what it read, and a container met again is resolved
// already, so data that holds itself or shares a part ends.
void resolve_in_place(ScriptValue& value, script::ScriptValueWalk& walk) {
    if (SaveUnitReference* const reference = reference_of(value)) {
        value = ScriptValue::from_object(reference->unit.get());
        return;
    }
    auto* const vector = script::native_or_null<script::ScriptVector>(value);
    auto* const map = vector == nullptr ? script::native_or_null<script::ScriptMap>(value) : nullptr;
    auto* const block =
        vector == nullptr && map == nullptr ? script::native_or_null<StatsBlock>(value) : nullptr;
    const void* const container = vector != nullptr ? static_cast<const void*>(vector)
                                  : map != nullptr  ? static_cast<const void*>(map)
                                                    : static_cast<const void*>(block);
    if (container == nullptr || walk.enter(container) != script::ScriptValueWalk::Step::first) return;
    if (vector != nullptr) {
        for (int i = 0; i < vector->size(); ++i) {
            ScriptValue element = vector->get(i);
            resolve_in_place(element, walk);
            vector->set(i, element);
        }
    } else if (map != nullptr) {
        std::vector<std::pair<ScriptValue, ScriptValue>> changed;
        for (const auto& [key, entry] : map->entries()) {
            ScriptValue copy = entry;
            resolve_in_place(copy, walk);
            changed.emplace_back(key, std::move(copy));
        }
        for (auto& [key, entry] : changed) map->insert(key, std::move(entry));
    } else {
        for (std::int32_t i = 0; i < block->value_count(); ++i) {
            ScriptValue element = block->get_value(i);
            if (reference_of(element) == nullptr && script::native_or_null<script::ScriptVector>(element) == nullptr &&
                script::native_or_null<script::ScriptMap>(element) == nullptr)
                continue;
            resolve_in_place(element, walk);
            if (block->value_type_at(i) == StatsBlock::kind_object) block->set_value(i, element);
        }
    }
    walk.leave(container);
}

void resolve_references(KeyedScriptData& data) {
    for (auto& [key, value] : data.entries()) {
        script::ScriptValueWalk walk("Save", script::ScriptValueWalk::Sharing::once, ScriptValueSerializer::max_depth);
        resolve_in_place(value, walk);
    }
}

// The check sum of the archive's first `end` bytes.
std::uint32_t checksum(Archive& archive, std::int64_t end) {
    std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
    std::uint32_t crc = 0;
    archive.set_position(0, 0);
    for (std::int64_t at = 0; at < end;) {
        const auto want = static_cast<std::uint32_t>(
            std::min<std::int64_t>(end - at, static_cast<std::int64_t>(chunk.size())));
        read_bytes(archive, chunk.data(), want);
        crc = save_checksum(chunk.data(), want, crc);
        at += want;
    }
    return crc;
}

// Open for reading; none when the file does not exist (a script may ask
// whether there is a save), or, said, when it is a folder or cannot be read.
std::optional<Archive> open_saved_game(const std::string& file_name) {
    if (!VirtualFileSystem::exists() || !VirtualFileSystem::instance().exists(file_name)) return std::nullopt;
    if (VirtualFileSystem::instance().is_dir(file_name)) {
        script::warn("Save", "\"" + file_name + "\" is a folder, not a saved game");
        return std::nullopt;
    }
    try {
        Archive archive = VirtualFileSystem::open_file(file_name, "r");
        if (archive.store() != nullptr) return archive;
    } catch (const DiskError& error) {
        script::warn("Save", "The saved game \"" + file_name + "\" cannot be read: " + error_text(error));
    }
    return std::nullopt;
}

std::uint32_t u32_at(Archive& archive, std::int64_t at) {
    archive.set_position(at, 0);
    return read_value<std::uint32_t>(archive);
}

}  // namespace

// What follows the stream in a file that "save" wrote: the seal (the
// CRC-32 of every byte before it, then seal_marker), then, with an info
// value, the trailer; the info block lies between the stream and the seal.
// Files of older builds have no seal: they must end with the stream or with
// the info block and trailer. Throws the damaged refusal; answers the info
// block's offset, or -1 without one.
std::int64_t Save::check_file_tail(Archive& archive, std::int64_t stream_end) {
    const std::int64_t size = archive.size();
    std::int64_t body_end = size;
    std::int64_t info_offset = -1;
    if (size - stream_end >= 8 && u32_at(archive, size - 4) == info_marker) {
        info_offset = u32_at(archive, size - 8);
        // Every writer puts the info block right after the stream.
        if (info_offset != stream_end)
            refuse_damaged(archive, "its info block would lie at byte " + std::to_string(info_offset) +
                                        ", not after its name table (byte " + std::to_string(stream_end) +
                                        ")");
        body_end = size - 8;
    }
    std::int64_t data_end = body_end;
    if (body_end - stream_end >= 8 && u32_at(archive, body_end - 4) == seal_marker) {
        data_end = body_end - 8;
        const std::uint32_t saved = u32_at(archive, data_end);
        if (checksum(archive, data_end) != saved)
            refuse_damaged(archive, "its bytes differ from those it was saved with (check sum)");
    }
    if (info_offset >= 0) {
        archive.set_position(info_offset, 0);
        KeyedScriptData block;
        try {
            block.read(archive, serializer_);
        } catch (const std::range_error& error) {
            if (std::string_view(error.what()).starts_with("[Save]")) throw;
            refuse_damaged(archive, "its info block runs past the end of the file");
        }
        if (archive.position() != data_end)
            refuse_damaged(archive, "its info block ends at byte " + std::to_string(archive.position()) +
                                        ", not at byte " + std::to_string(data_end));
    } else if (data_end != stream_end) {
        refuse_damaged(archive, std::to_string(data_end - stream_end) +
                                    " bytes after its name table are no part of a save");
    }
    return info_offset;
}

// One save or load at a time: the unit map and the serializer serve one.
class Save::StreamScope {
public:
    StreamScope(Save& save, const char* member) : save_(save) {
        if (save_.streaming_)
            throw script::TSError(
                std::string("[Save] \"") + member +
                "\" cannot run while a save or load is running (from its scripts); one at a time");
        save_.streaming_ = true;
    }
    ~StreamScope() { save_.streaming_ = false; }
    StreamScope(const StreamScope&) = delete;
    StreamScope& operator=(const StreamScope&) = delete;

private:
    Save& save_;
};

// The IEEE polynomial, reflected.
std::uint32_t save_checksum(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

Save::Save() {
    if (the_save != nullptr) throw std::logic_error("[Save] There is one Save object at a time");
    the_save = this;
    serializer_.add_handler(unit_tag, nullptr, &Save::write_unit, &Save::read_unit);
    serializer_.add_handler(
        slot_mask_tag, &script::ClassSlotMask::instance(),
        [](ScriptValueSerializer&, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
            const SlotMask mask = script::to_slot_mask(value);
            bytes.put(mask);
            return true;
        },
        [](ScriptValueSerializer&, ArchiveReadAhead& bytes) {
            return script::ClassSlotMask::make_value(bytes.get<SlotMask>());
        });
    ScriptValueSerializer::install(&serializer_);
}

Save::~Save() {
    ScriptValueSerializer::install(nullptr);
    the_save = nullptr;
}

Save* Save::instance() { return the_save; }

bool Save::write_unit(ScriptValueSerializer&, ArchiveWriteBuffer& bytes, const ScriptValue& value) {
    const Unit* const unit = unit_of(value);
    Save* const save = the_save;
    if (save != nullptr) {
        if (const auto found = save->unit_map_.keys.find(unit); found != save->unit_map_.keys.end()) {
            bytes.put<std::uint8_t>(0);
            bytes.put(found->second);
            return true;
        }
    }
    if (unit->editor_id() != -1) {
        bytes.put<std::uint8_t>(1);
        bytes.put<std::uint32_t>(static_cast<std::uint32_t>(unit->editor_id()));
        return true;
    }
    bytes.put<std::uint8_t>(2);
    bytes.put<std::uint32_t>(static_cast<std::uint32_t>(unit->slot()));
    bytes.put_text(unit->name().text());
    bytes.put(translation_of(unit->world_matrix()));
    return true;
}

ScriptValue Save::read_unit(ScriptValueSerializer&, ArchiveReadAhead& bytes) {
    switch (bytes.get<std::uint8_t>()) {
        case 0: {
            const auto key = bytes.get<std::uint32_t>();
            auto* reference = new SaveUnitReference();
            ScriptValue value = reference->make_value();
            if (the_save != nullptr && the_save->unit_map_.reading)
                the_save->unit_map_.pending.emplace_back(key, value);
            return value;
        }
        case 1:
            return ScriptValue::from_object(
                Unit::find_by_id(static_cast<std::int32_t>(bytes.get<std::uint32_t>())));
        case 2: {
            const auto slot = bytes.get<std::uint32_t>();
            std::string type;
            bytes.get_text(type);
            const auto position = bytes.get<Vector3>();
            // The slot the unit was in when saved, when it names one.
            UnitManager* const manager = unit_manager();
            if (manager == nullptr || slot >= 64) return ScriptValue();
            FindUnitCollector finder(idstring(type), position);
            SlotMask mask = SlotMask::none();
            mask.set(static_cast<std::int32_t>(slot));
            manager->collect_enabled_units(finder, mask);
            return ScriptValue::from_object(finder.result());
        }
        default:
            return ScriptValue();
    }
}

void Save::collect(SaveStream& stream) {
    UnitManager* const manager = unit_manager();
    if (manager == nullptr) return;
    std::vector<Unit*> units;
    SavedUnitsCollector collector(units);
    manager->collect_units(collector, SlotMask::all());
    std::uint32_t next_key = 1;
    for (Unit* unit : units) {
        auto record = std::make_unique<SavedUnit>();
        record->stream_key = next_key++;
        unit_map_.units[record->stream_key].reset(unit);
        unit_map_.keys[unit] = record->stream_key;
        capture(*record, *unit);
        stream.units.push_back(std::move(record));
    }
    // Every unit of the save is known before the scripts store references.
    // Their members may delete units: a unit that went keeps its captured
    // record, and its address no longer names it.
    for (const auto& record : stream.units) call_extensions(record->unit, save_member, record->script_data);
    if (main_script_.save) main_script_.save(stream.world_script_data);
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!stream.units[i]->unit) unit_map_.keys.erase(units[i]);
    }
}

void Save::apply(SaveStream& stream, const std::string& file_name) {
    UnitManager* const manager = unit_manager();
    if (manager == nullptr) return;
    // Nothing a load deletes or creates is announced to the peers.
    NetworkUnitRegistry& registry = NetworkUnitRegistry::instance();
    struct Quiet {
        NetworkUnitRegistry& registry;
        explicit Quiet(NetworkUnitRegistry& r) : registry(r) { registry.begin_quiet(); }
        ~Quiet() { registry.end_quiet(); }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
    } quiet(registry);
    const bool from_server = NetworkUnitRegistry::replicating_client();
    World::instance()->reset_dynamic_state();
    std::vector<ScriptValue> doomed;
    DeletedOnLoadCollector collector(doomed);
    manager->collect_units(collector, SlotMask::all());
    std::set<idstring> mass_types;
    for (const ScriptValue& value : doomed)
        if (Unit* const unit = unit_of(value)) delete_for_load(*World::instance(), unit, mass_types);
    MassUnitManagerInterface* const masses = MassUnitManagerInterface::instance();
    for (const idstring type : mass_types) masses->delete_units(type);

    // Spawning runs the units' scripts, and the extensions' "load" members
    // below may delete units: records and references hold them checked.
    // Units of a type that is gone are said once a type, naming the save.
    const ::UnitDatabase& types = manager->factory().database();
    std::map<idstring, std::size_t> gone;
    for (const auto& record : stream.units) {
        Unit* unit = nullptr;
        if (!from_server && !record->mass_unit && types.get_unit_data(record->type_name) == nullptr) {
            ++gone[record->type_name];
        } else if (from_server) {
            unit = registry.spawn_saved_unit(record->type_name, record->position, record->rotation,
                                             record->network_id, record->mass_unit);
        } else if (record->mass_unit && masses != nullptr) {
            unit = masses->spawn_unit(record->type_name, record->position, record->rotation, ScriptValue());
        } else {
            unit = manager->spawn_unit(record->type_name, record->position, record->rotation, ScriptValue());
        }
        record->unit.reset(unit);
        if (unit != nullptr) restore(*record, *unit);
        unit_map_.units[record->stream_key] = record->unit;
    }
    if (!gone.empty()) {
        std::vector<std::string_view> known;
        for (const auto& [name, record] : types.units()) known.push_back(name.text());
        const std::string save =
            file_name.empty() ? std::string("The saved game") : "The saved game \"" + file_name + "\"";
        for (const auto& [type, count] : gone) {
            script::warn("Save", save + " holds " + std::to_string(count) +
                                     (count == 1 ? " unit" : " units") + " of the unit type \"" +
                                     type.text() + "\", which no unit file declares; left out" +
                                     did_you_mean(type.text(), known));
        }
    }
    for (const auto& [key, value] : unit_map_.pending) {
        const auto found = unit_map_.units.find(key);
        if (SaveUnitReference* const reference = reference_of(value)) {
            if (found != unit_map_.units.end())
                reference->unit = found->second;
            else
                reference->unit.reset();
        }
    }
    unit_map_.pending.clear();
    for (const auto& record : stream.units) {
        resolve_references(record->script_data);
        call_extensions(record->unit, load_member, record->script_data);
    }
    resolve_references(stream.world_script_data);
    if (main_script_.load) main_script_.load(stream.world_script_data);
}

bool Save::write_world(Archive& archive) {
    StreamScope busy(*this, "write_world");
    UnitMapScope scope(unit_map_);
    SaveStream stream;
    collect(stream);
    stream.write(archive, serializer_);
    return true;
}

bool Save::read_world(Archive& archive) {
    StreamScope busy(*this, "read_world");
    UnitMapScope scope(unit_map_);
    SaveStream stream;
    read_stream(stream, archive);
    apply(stream);
    return true;
}

void Save::read_stream(SaveStream& stream, Archive& archive) {
    unit_map_.reading = true;
    try {
        stream.read(archive, serializer_);
    } catch (...) {
        unit_map_.reading = false;
        unit_map_.clear();
        throw;
    }
    unit_map_.reading = false;
}

bool Save::save(const std::string& file_name, const ScriptValue& info) {
    StreamScope busy(*this, "save");
    // Gathered and checked before the file is opened: a world the layout
    // cannot hold is refused, and the file keeps the last save.
    UnitMapScope scope(unit_map_);
    SaveStream stream;
    collect(stream);
    stream.check(serializer_);
    // What the save would drop, or its load refuse, is refused now: the
    // file keeps the last save.
    if (const std::string why = refusal_of(stream); !why.empty()) {
        script::warn("Save", "The game is not saved to \"" + file_name + "\": " + why);
        return false;
    }
    // Made in memory and sealed, then written whole: a save that fails
    // (a full disk, a read-only folder, a kill) leaves the last one whole.
    auto* const store = new MemoryDataStore();
    Archive archive(file_name, store, 0, 0, true);
    stream.write_checked(archive, serializer_);
    const std::int64_t info_offset = archive.position();
    if (info.to_bool()) {
        KeyedScriptData block;
        block.save(info_key, info);
        block.write(archive, serializer_);
    }
    write_value(archive, save_checksum(store->data(), static_cast<std::size_t>(archive.position())));
    write_value(archive, seal_marker);
    if (info.to_bool()) {
        write_value(archive, static_cast<std::uint32_t>(info_offset));
        write_value(archive, info_marker);
    }
    const std::string_view bytes(reinterpret_cast<const char*>(store->data()), store->size());
    std::string failure;
    if (write_bytes_whole(file_name, bytes, failure)) return true;
    // The one failure "save" answers rather than raises; still said.
    const std::string folder = path_directory(file_name);
    // A path the file system refuses (one that leaves the data folder) is
    // said in its words.
    const bool no_folder = folder.size() > 1 && folder.find("..") == std::string::npos &&
                           !VirtualFileSystem::instance().is_dir(folder);
    script::warn("Save", "The game is not saved to \"" + file_name + "\": " +
                             (no_folder ? "its folder " + folder + " does not exist" + did_you_mean_path(folder, true)
                                        : failure));
    return false;
}

void Save::read_file(SaveStream& stream, Archive& archive) {
    stream.read(archive, serializer_);
    check_file_tail(archive, archive.position());
}

bool Save::load(const std::string& file_name) {
    pending_file_.clear();
    std::optional<Archive> archive = open_saved_game(file_name);
    if (!archive) return false;
    // Read whole now, so that a damaged file is refused while the script
    // that asked can still go on; the records are read again at the load.
    try {
        SaveStream stream;
        read_file(stream, *archive);
    } catch (const std::range_error& error) {
        warn_refused(error);
        return false;
    }
    pending_file_ = file_name;
    return true;
}

void Save::warn_refused(const std::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[Save] ")) text.remove_prefix(7);
    script::warn("Save", text);
}

ScriptValue Save::load_info(const std::string& file_name) {
    std::optional<Archive> archive = open_saved_game(file_name);
    if (!archive || archive->size() < 8) return ScriptValue();
    try {
        // The stream's header and name table say where it ends.
        if (u32_at(*archive, 0) != SaveStream::version)
            refuse_damaged(*archive, "it is no saved game of this engine");
        const std::uint32_t table = u32_at(*archive, 4);
        if (table < 12 || table > static_cast<std::uint64_t>(archive->size()) - 4)
            refuse_damaged(*archive, "its name table would lie at byte " + std::to_string(table));
        archive->set_position(table, 0);
        ArchiveNameTable names(2);
        if (!names.read(*archive)) refuse_damaged(*archive, "it ends inside its name table");
        const std::int64_t info_offset = check_file_tail(*archive, archive->position());
        if (info_offset < 0) return ScriptValue();
        archive->set_position(info_offset, 0);
        KeyedScriptData block;
        block.read(*archive, serializer_);
        return block.load(info_key, ScriptValue());
    } catch (const std::range_error& error) {
        warn_refused(error);
        return ScriptValue();
    }
}

KeyedScriptData* Save::load_script_data(const std::string& file_name) {
    std::optional<Archive> archive = open_saved_game(file_name);
    if (!archive) return nullptr;
    StreamScope busy(*this, "load_script_data");
    SaveStream stream;
    try {
        read_file(stream, *archive);
    } catch (const std::range_error& error) {
        warn_refused(error);
        return nullptr;
    }
    auto* data = new KeyedScriptData(true);
    *data = stream.world_script_data;
    return data;
}

bool Save::load_file(const std::string& file_name) {
    std::optional<Archive> archive = open_saved_game(file_name);
    if (!archive) return false;
    StreamScope busy(*this, "load");
    UnitMapScope scope(unit_map_);
    SaveStream stream;
    unit_map_.reading = true;
    try {
        read_file(stream, *archive);
    } catch (...) {
        unit_map_.reading = false;
        throw;
    }
    unit_map_.reading = false;
    apply(stream, file_name);
    return true;
}

void Save::update() {
    if (pending_file_.empty()) return;
    load_file(pending_file_);
    pending_file_.clear();
}

}  // namespace kvr

// The type record of one unit type: what its "unit" element of a "u_*.xml"
// file says, kept as long as the unit database lives.
//
// Reading reports only a "radius" that is negative, not finite or above
// 100000 (a warning with the file and line; the radius stays 0): a
// malformed "radius" or "slot" gives 0, and "skeleton_scale" takes the
// longest number at the start of its text (0 when none; one that is not
// finite keeps 1, with a warning). Children of unknown names are dropped. The record
// owns its script data, a read-only node named "root" that collects the children of every "script_data"
// element, and its stats declarations, read through the stats-block templates the database was given (without
// templates, "stats" elements declare nothing), and its mover descriptions (a "mover" of an unknown type
// describes none). Children of other names go to the extension factory when one was given: the valid
// descriptions it makes are kept in file order, the others dropped. After reading, only the two preload flags
// change (and the member table, set once by the database). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/stats_block.h"
#include "online/stats_block_declarations.h"
#include "script/class.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

class UnitDatabase;

namespace kvr {
class MoverData;
class UE_Description;
class UED_Factory;
namespace script {
class MemberSet;
}  // namespace script
}  // namespace kvr

namespace unit_database {

// The "sync" words of a definition's "network" element.
enum class NetworkSync : std::uint8_t { none = 0, spawn = 1, bodies = 2, client = 3, husk = 4 };
// The words in the order of the values.
inline constexpr std::string_view network_sync_words[] = {"none", "spawn", "bodies", "client", "husk"};

class UnitData : public kvr::Class<UnitData> {
public:
    using idstring = kvr::script::idstring;

    static constexpr std::uint32_t class_id = 0x62a015fa;
    static constexpr std::string_view script_name = "UnitData";
    static void register_members(kvr::script::MemberSet& set);  // unit_data_members.cpp

    // Stats elements are read through templates when given, extension
    // elements through the factory.
    explicit UnitData(idstring name, const kvr::StatsBlockDatabase* templates = nullptr,
                      kvr::UED_Factory* extension_factory = nullptr);
    UnitData(const UnitData&) = delete;
    UnitData& operator=(const UnitData&) = delete;
    ~UnitData() override;

    // Fills the record from its "unit" element; once.
    void read(const kvr::XMLNode& element);

    idstring name() const { return name_; }
    idstring type() const { return type_; }
    // The scene-model file of the "model" element; empty without one.
    const std::string& model() const { return model_; }
    // Where model() was written, for messages.
    const kvr::DataPlace& model_place() const { return model_place_; }
    // Where the type's "unit" element stands ("file(line)"), for messages.
    const std::string& place() const { return place_; }
    // Why a spawn finds no model: "names no model" and, for a child
    // element near "model" that nothing read, which one and its line.
    std::string missing_model_text() const;
    const std::string& ai() const { return ai_; }
    idstring anim() const { return anim_; }
    // Where anim() was written, for messages.
    const kvr::DataPlace& anim_place() const { return anim_place_; }
    std::uint32_t slot() const { return slot_; }
    float radius() const { return radius_; }
    float skeleton_scale() const { return skeleton_scale_; }
    const kvr::XMLNode& script_data() const { return script_data_; }
    // Null when the database had no templates.
    const kvr::StatsBlockDeclarations* stats() const { return stats_.get(); }
    const std::vector<idstring>& soundbanks() const { return soundbanks_; }
    // The file and line of each of soundbanks(), for messages.
    const std::vector<std::string>& soundbank_places() const { return soundbank_places_; }
    idstring default_soundsource() const { return default_soundsource_; }
    const std::map<idstring, idstring>& soundsources() const { return soundsources_; }
    // Where each sound source was written (the default's under the empty
    // cue), for messages.
    const std::map<idstring, kvr::DataPlace>& soundsource_places() const { return soundsource_places_; }
    NetworkSync network_sync() const { return network_sync_; }
    bool sync_rotation() const { return sync_rotation_; }
    idstring remote_unit() const { return remote_unit_; }
    const std::vector<idstring>& sync_statsblocks() const { return sync_statsblocks_; }
    const std::vector<idstring>& depends_on() const { return depends_on_; }
    // Another unit type the record names (depends_on, remote_unit), where it
    // is written and what the engine does without it, for the database to
    // say once every type is read.
    struct NamedType {
        idstring name;
        kvr::DataPlace place;
        const char* without;
    };
    const std::vector<NamedType>& named_types() const { return named_types_; }
    // The valid extension descriptions, in file order; a unit's extension
    // sits at its description's position.
    const std::vector<std::unique_ptr<kvr::UE_Description>>& extensions() const { return extensions_; }
    // The descriptions of the "mover" elements of known kinds, in file
    // order; a unit gets one mover of each.
    const std::vector<std::unique_ptr<kvr::MoverData>>& movers() const { return movers_; }
    // The script member table the type's units answer with (shared by types
    // of the same make-up, owned by the database); null before filing.
    kvr::script::MemberSet* member_table() const { return member_table_; }
    void set_member_table(kvr::script::MemberSet* table) { member_table_ = table; }

    // Written by the unit preloader.
    bool preloaded = false;
    bool textures_loaded = false;
    // Written by the unit factory once it has looked for the banks, and once
    // it said that a spawn found no model.
    bool soundbanks_checked = false;
    bool missing_model_reported = false;
    // Written by the unit factory once it has looked for the names that the
    // type gives its model's objects and its state machine.
    bool model_names_checked = false;

    // A new block for the first stats entry of that name (the template with
    // the entry's values); null when the type has none.
    std::unique_ptr<kvr::StatsBlock> make_statsblock(idstring name) const;
    // The database that filed the record (its scene models serve
    // model_script_data); null before filing.
    void set_database(const UnitDatabase* database) { database_ = database; }

    // Script members.
    // A new block as make_statsblock, owned by the scripts: every call makes
    // another, and changing it changes neither the type nor any unit.
    kvr::StatsBlock* statsblock(idstring name);
    kvr::XMLNode* script_data_node() { return &script_data_; }
    // The script data of the type's model file, loaded on first request;
    // null when there are no scene models or the file yields nothing.
    kvr::XMLNode* model_script_data();
    bool is_preloaded() const { return preloaded; }

private:
    void read_attributes(const kvr::XMLNode& element);
    void read_sounds(const kvr::XMLNode& element);
    // False when the factory knows no extension of the element's name.
    bool read_extension(const kvr::XMLNode& element);
    void read_network(const kvr::XMLNode& element);

    idstring name_;
    std::string model_;
    std::string place_;
    std::uint32_t slot_ = 0;
    std::string ai_;
    idstring anim_;
    kvr::DataPlace anim_place_;
    kvr::DataPlace model_place_;
    idstring type_;
    kvr::XMLNode script_data_;
    float radius_ = 0.0f;
    float skeleton_scale_ = 1.0f;
    std::unique_ptr<kvr::StatsBlockDeclarations> stats_;
    std::vector<NamedType> named_types_;
    // Where each of sync_statsblocks_ was written.
    std::vector<kvr::DataPlace> sync_places_;
    std::vector<idstring> soundbanks_;
    std::vector<std::string> soundbank_places_;
    idstring default_soundsource_;
    std::map<idstring, idstring> soundsources_;
    std::map<idstring, kvr::DataPlace> soundsource_places_;
    NetworkSync network_sync_ = NetworkSync::none;
    bool sync_rotation_ = true;
    idstring remote_unit_;
    std::vector<idstring> sync_statsblocks_;
    std::vector<idstring> depends_on_;
    kvr::UED_Factory* extension_factory_;
    std::vector<std::unique_ptr<kvr::UE_Description>> extensions_;
    std::vector<std::unique_ptr<kvr::MoverData>> movers_;
    kvr::script::MemberSet* member_table_ = nullptr;
    const UnitDatabase* database_ = nullptr;
};

}  // namespace unit_database

// The one database of unit type records, read once at start-up from the
// unit definition files "u_*.xml" below the units folder and looked up by
// name afterwards.
//
// scan_folder loads every subfolder (recursively) before the folder's own
// files, each in the virtual file system's listing order. A file's root is
// either "units" (its "unit" children are read) or "unit"; other roots,
// "unit" elements without "name" and second definitions of a name are
// skipped silently: the first definition read keeps the name. A file whose
// XML does not parse is said ("[UnitDatabase] Cannot read ...") and gives
// no record; the other files are read, and so the database holds no
// half-read record. A missing folder gives an empty database. An XML file of another name
// whose root is "units" or "unit" is not read, and said ("[UnitDatabase]").
//
// Extension elements of a definition become descriptions through the
// database's extension factory (extension_factory.h), whose script the
// application loads before the definitions. Each filed record gets the
// member table of its make-up (its stats-block names, then its extensions'
// member names and property flags): the Unit members plus one property per
// stats block and one member per extension that scripts see, bound to the
// position; types of the same make-up share one table.
//
// Records stay filed until the database is destroyed; no unit may outlive
// it. Destruction: the records (and their descriptions) first, taken out
// of the database before any goes (a description's "destroy" finds no
// record), then the factory script's "destroy", then the member tables. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/units/unit_data.h"
#include "script/class.h"
#include "utility/text/idstring.h"

namespace kvr {
class SceneModelLoader;
class StatsBlockDatabase;
class UED_Factory;
class XMLNode;
namespace script {
class MemberSet;
class ScriptVector;
}  // namespace script
}  // namespace kvr

class UnitDatabase : public kvr::Class<UnitDatabase> {
public:
    using idstring = kvr::script::idstring;
    using UnitData = unit_database::UnitData;

    static constexpr std::uint32_t class_id = 0x5e1d7a43;
    static constexpr std::string_view script_name = "UnitDatabase";
    static void register_members(kvr::script::MemberSet& set);  // unit_database_members.cpp

    // The records read "stats" elements through the templates when given.
    explicit UnitDatabase(const kvr::StatsBlockDatabase* templates = nullptr);
    UnitDatabase(const UnitDatabase&) = delete;
    UnitDatabase& operator=(const UnitDatabase&) = delete;
    ~UnitDatabase() override;

    // Reads every definition below the folder (normalised to end with one
    // backslash).
    void load(const std::string& folder);
    void scan_folder(const std::string& folder);
    void load_file(const std::string& path);
    void read_unit(const kvr::XMLNode& element);

    // Null for a name no record has.
    UnitData* get_unit_data(idstring name) const;
    // The script member: as get_unit_data, and a name that finds nothing is
    // said at the script's line (with the name probably meant).
    UnitData* script_unit_data(idstring name) const;
    const std::map<idstring, std::unique_ptr<UnitData>>& units() const { return units_; }

    // New vectors for scripts; records come as references.
    kvr::script::ScriptVector* get_unit_data_by_type(idstring type) const;
    kvr::script::ScriptVector* get_all_unit_data() const;
    // The distinct types as texts, in id order (the empty type first).
    kvr::script::ScriptVector* get_unit_types() const;

    const std::string& texture_set() const { return texture_set_; }
    // Stored as a normalised path with one trailing backslash ("" stays "").
    void set_texture_set(const std::string& value);

    kvr::UED_Factory& extension_factory() { return *extension_factory_; }
    // The cache that serves the records' model script data; none by default.
    void set_scene_models(kvr::SceneModelLoader* loader) { scene_models_ = loader; }
    kvr::SceneModelLoader* scene_models() const { return scene_models_; }
    // The table for the record's make-up, built on first request
    // (unit_type_members.cpp).
    kvr::script::MemberSet* member_table_for(const UnitData& record);
    std::size_t member_table_count() const { return member_tables_.size(); }

private:
    // Stats-block names, then (member name, is_property) per description.
    struct MemberTableKey {
        std::vector<idstring> statsblocks;
        std::vector<std::pair<idstring, bool>> extensions;
        bool operator<(const MemberTableKey& other) const;
    };

    const kvr::StatsBlockDatabase* templates_;
    kvr::SceneModelLoader* scene_models_ = nullptr;
    // Declared before the records, which are destroyed first.
    std::map<MemberTableKey, std::unique_ptr<kvr::script::MemberSet>> member_tables_;
    std::unique_ptr<kvr::UED_Factory> extension_factory_;
    std::map<idstring, std::unique_ptr<UnitData>> units_;
    // Where second definitions were said to be void: a folder loaded again says them no more.
    std::set<std::string> said_again_;
    std::string texture_set_;
};

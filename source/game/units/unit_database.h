// The one database of unit type records, read once at start-up from the
// unit definition files "u_*.xml" below the units folder and looked up by
// name afterwards.
//
// scan_folder loads every subfolder (recursively) before the folder's own
// files, each in the virtual file system's listing order. A file's root is
// either "units" (its "unit" children are read) or "unit"; other roots,
// "unit" elements without "name" and second definitions of a name are
// skipped silently: the first definition read keeps the name. A file whose
// XML does not parse ends the load with the XML reader's error; records
// filed before it stay, and so the database holds no half-read record. A
// missing folder gives an empty database.
//
// Records stay filed until the database is destroyed; no unit may outlive
// it. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/units/unit_data.h"
#include "script/class.h"
#include "utility/text/idstring.h"

namespace kvr {
class StatsBlockDatabase;
class XMLNode;
namespace script {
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
    const std::map<idstring, std::unique_ptr<UnitData>>& units() const { return units_; }

    // New vectors for scripts; records come as references.
    kvr::script::ScriptVector* get_unit_data_by_type(idstring type) const;
    kvr::script::ScriptVector* get_all_unit_data() const;
    // The distinct types as texts, in id order (the empty type first).
    kvr::script::ScriptVector* get_unit_types() const;

    const std::string& texture_set() const { return texture_set_; }
    // Stored as a normalised path with one trailing backslash ("" stays "").
    void set_texture_set(const std::string& value);

private:
    const kvr::StatsBlockDatabase* templates_;
    std::map<idstring, std::unique_ptr<UnitData>> units_;
    std::string texture_set_;
};

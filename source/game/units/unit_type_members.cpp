// The member tables of unit types: the Unit members, then one property per
// stats block and one member per script-visible extension, each bound to
// its position in the type's lists (units file their blocks and extensions
// at the same positions).
#include <memory>
#include <tuple>

#include "game/units/extension.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "online/stats_block.h"
#include "script/member_binding.h"
#include "script/member_factory.h"

namespace {

using kvr::script::ArgumentList;
using kvr::script::LibraryHelper;
using kvr::script::MethodFactory;
using kvr::script::ScriptValue;

// The unit's extension at the member's position, called with a copy of
// the arguments (the unit's call may change its list).
ScriptValue call_extension_at(const kvr::script::detail::MemberPointer&, LibraryHelper* object,
                              const ArgumentList& arguments, std::int32_t index) {
    ArgumentList list = arguments;
    return kvr::script::detail::as<kvr::Unit>(object)->extension_value(index, list);
}

}  // namespace

bool UnitDatabase::MemberTableKey::operator<(const MemberTableKey& other) const {
    return std::tie(statsblocks, extensions) < std::tie(other.statsblocks, other.extensions);
}

kvr::script::MemberSet* UnitDatabase::member_table_for(const UnitData& record) {
    MemberTableKey key;
    if (record.stats() != nullptr) key.statsblocks = record.stats()->declared_names();
    for (const auto& description : record.extensions()) {
        key.extensions.emplace_back(description->member_name(), description->is_property());
    }
    auto& table = member_tables_[key];
    if (table) return table.get();

    table = std::make_unique<kvr::script::MemberSet>();
    kvr::Unit::register_members(*table);
    // add_factory replaces an entry of the same name, so a block or an
    // extension named like a Unit member (or like an earlier one) takes its
    // place: the table keeps one entry per name and the type's own wins.
    for (std::size_t i = 0; i < key.statsblocks.size(); ++i) {
        table->add_factory(key.statsblocks[i], std::make_unique<kvr::script::PropertyFactory>(
                                                   &kvr::Unit::statsblock, &kvr::Unit::set_statsblock,
                                                   static_cast<std::int32_t>(i)));
    }
    const auto& descriptions = record.extensions();
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const kvr::UE_Description& description = *descriptions[i];
        const auto index = static_cast<std::int32_t>(i);
        if (description.is_property()) {
            table->add_factory(description.member_name(), std::make_unique<kvr::script::PropertyFactory>(
                                                              &kvr::Unit::extension_property,
                                                              &kvr::Unit::set_extension_property, index));
        } else if (description.is_method()) {
            // Unit::extension_value takes its list to change; the id shape
            // hands a constant one, so the thunk copies it.
            const MethodFactory::Binding binding{
                &call_extension_at, kvr::script::detail::MemberPointer(&kvr::Unit::extension_value), nullptr,
                0, MethodFactory::Shape::with_id};
            table->add_factory(description.member_name(), std::make_unique<MethodFactory>(binding, index));
        }
    }
    return table.get();
}

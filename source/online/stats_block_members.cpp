// The script members of stats blocks: one property per value, then the nine
// methods, in the member table of the block's layout.
//
// A layout's table goes with its last block, but scripts may still hold a
// member value (a bound method or property) of one of its blocks, whose
// class is the member's factory. So the factories themselves are shared by
// every layout and never freed: one property factory per value index and
// one per method. A layout's entries only forward to them, which also keeps
// the number of script classes independent of the number of layouts.
#include <memory>
#include <vector>

#include "online/stats_block.h"
#include "script/libraries/script_map.h"
#include "script/member_binding.h"

namespace kvr {

namespace {

using script::idstring;
using script::LibraryHelper;
using script::MemberFactory;
using script::PropertyFactory;
using script::ScriptValue;

// A layout's entry: the values it makes are the shared factory's.
class SharedMember final : public MemberFactory {
public:
    explicit SharedMember(script::TMFactoryBase& shared) : shared_(shared) {}
    ScriptValue make_value(LibraryHelper& object) override { return shared_.make_value(object); }
    std::int32_t member_id() const override { return shared_.member_id(); }

private:
    script::TMFactoryBase& shared_;
};

struct SharedFactories {
    // The value properties by index: getter get_value, setter
    // set_value_from_script, the index as member id.
    std::vector<std::unique_ptr<PropertyFactory>> properties;
    script::MemberSet methods;

    SharedFactories() {
        methods.add({"assign",
                     "(other) copies the other block's values in order, up to the first whose kind or name "
                     "differs (write protection ignored)"},
                    &StatsBlock::assign);
        methods.add({"compare",
                     "(other) whether the other block has the same values, names and kinds in the same order "
                     "(containers compare by identity)"},
                    &StatsBlock::compare);
        methods.add({"make_new", "a new copy of the block, owned by the script"},
                    &StatsBlock::make_new_for_script);
        methods.add({"write_protected", "whether the block refuses writes"}, &StatsBlock::write_protected);
        methods.add({"find_value", "(name) the index of the named value; -1 when there is none"},
                    &StatsBlock::find_value);
        methods.add({"get_value", "(index) the value at the index; void outside them"},
                    &StatsBlock::get_value);
        methods.add({"set_value",
                     "(index, value) writes the value at the index, converted to its kind (a container only "
                     "from one of its kind); nothing while write-protected"},
                    &StatsBlock::set_value_from_script);
        methods.add({"get_values_as_map", "a new map from each value's name to the value"},
                    &StatsBlock::get_values_as_map);
        methods.add({"set_values_from_map",
                     "(map) `set_value` for each entry whose key names a value; other keys are skipped"},
                    &StatsBlock::set_values_from_script_map);
    }

    PropertyFactory& property(std::size_t index) {
        while (properties.size() <= index) {
            const auto id = static_cast<std::int32_t>(properties.size());
            properties.push_back(std::make_unique<PropertyFactory>(&StatsBlock::get_value,
                                                                   &StatsBlock::set_value_from_script, id));
        }
        return *properties[index];
    }
};

// Made on first use, never destroyed: values held by static objects stay
// valid at exit.
SharedFactories& shared() {
    static SharedFactories* const factories = new SharedFactories;
    return *factories;
}

}  // namespace

void StatsBlock::register_members() {
    if (layout_->locked) return;
    layout_->locked = true;
    SharedFactories& factories = shared();
    script::MemberSet& members = layout_->members;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        members.add_factory(values_[i]->name(), std::make_unique<SharedMember>(factories.property(i)));
    }
    for (std::size_t i = 0; i < factories.methods.size(); ++i) {
        const script::MemberSet::Entry& method = factories.methods.entry(i);
        members.add_factory(
            method.id, std::make_unique<SharedMember>(static_cast<script::TMFactoryBase&>(*method.factory)));
    }
}

script::MemberSet& StatsBlock::method_members() { return shared().methods; }

}  // namespace kvr

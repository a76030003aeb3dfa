// The unit's side of its extensions: filing, the flag of those that want
// updates, the index-bound access of the type's member table, and
// destruction in passes.
#include "game/units/extension.h"
#include "game/units/unit.h"
#include "script/library_helper.h"

namespace kvr {

namespace {

constexpr std::uint8_t extension_pass_count = 8;

}  // namespace

void Unit::attach_extension(UnitExtension* extension, std::int32_t index) {
    if (index < 0) return;
    if (static_cast<std::size_t>(index) >= extensions_.size()) {
        extensions_.resize(static_cast<std::size_t>(index) + 1, nullptr);
    }
    extensions_[static_cast<std::size_t>(index)] = extension;
    if (extension != nullptr && extension->wants_update()) {
        extension_update_ = true;
        stir();
    }
}

UnitExtension* Unit::extension(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= extensions_.size()) return nullptr;
    return extensions_[static_cast<std::size_t>(index)];
}

script::ScriptValue Unit::extension_value(std::int32_t index, script::ArgumentList& arguments) {
    UnitExtension* entry = extension(index);
    return entry == nullptr ? script::ScriptValue{} : entry->call(arguments);
}

script::ScriptValue Unit::extension_property(std::int32_t index) {
    UnitExtension* entry = extension(index);
    return entry == nullptr ? script::ScriptValue{} : entry->value();
}

void Unit::set_extension_property(std::int32_t index, const script::ScriptValue& value) {
    if (UnitExtension* entry = extension(index); entry != nullptr) entry->assign(value);
}

void Unit::render_extensions(RenderDevice& device) {
    if (!visible_) return;
    // An extension draws; it runs no script, so the list stays as it is.
    for (UnitExtension* entry : extensions_) {
        if (entry != nullptr && entry->renders()) entry->render(device);
    }
}

void Unit::refresh_extension_update_flag() {
    bool wanted = false;
    for (const UnitExtension* entry : extensions_) {
        if (entry != nullptr && entry->wants_update()) {
            wanted = true;
            break;
        }
    }
    if (wanted == extension_update_) return;
    extension_update_ = wanted;
    refresh_update_state();
}

namespace {

// A script-visible extension may be on a native frame's stack (its own
// update ran the script that deleted the unit): retired now, freed at the
// safe point. Its "destroy" still finds it in its unit's list.
void end_extension(UnitExtension* extension) {
    if (auto* helper = dynamic_cast<script::LibraryHelper*>(extension)) {
        script::dispose(helper);
    } else {
        delete extension;
    }
}

}  // namespace

void Unit::destroy_extensions() {
    for (std::uint8_t pass = 0; pass < extension_pass_count; ++pass) {
        for (std::size_t i = 0; i < extensions_.size(); ++i) {
            UnitExtension* const entry = extensions_[i];
            if (entry == nullptr) continue;
            const UE_Description* description = entry->description();
            const std::uint8_t entry_pass = description == nullptr ? 0 : description->destruction_pass();
            if (entry_pass != pass) continue;
            end_extension(entry);
            extensions_[i] = nullptr;
        }
    }
    // Passes past 7 are not the descriptions' to give; such entries go last.
    for (std::size_t i = 0; i < extensions_.size(); ++i) {
        end_extension(extensions_[i]);
        extensions_[i] = nullptr;
    }
    extensions_.clear();
    extensions_.shrink_to_fit();
}

}  // namespace kvr

// Any bytes as an animation definition file ("anim_def": animatable sets,
// animation sets with their "anim" entries and keys, blend sets,
// modifiers), read into a database of its own. Every animation set it
// files is found under its name, and every animation of it is looked up
// (prepared: its file, which no path holds, fails to load and leaves it
// without channels) and asked for its bones' values at a few times. A slot
// number outside the 64 slots ends the read with the "[SlotMask]" error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "animation/animatable_set.h"
#include "animation/modifiers/animation_modifiers_types.h"
#include "animation/sets/animation.h"
#include "animation/sets/animation_database.h"
#include "animation/sets/animation_set.h"
#include "application/start_up.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

constexpr const char* definitions_file = "anims\\defs.xml";

struct DefinitionFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == definitions_file; }
};

void require(bool condition) {
    if (!condition) std::abort();
}

void ask(animation::Animation& animation) {
    const animation::AnimatableSet* set = animation.animatable_set();
    const int bones = set != nullptr ? set->bone_count() : 0;
    for (const float time : {0.0f, 0.5f, animation.length()}) {
        for (int bone = 0; bone < bones; ++bone) {
            kvr::Vector3 position;
            kvr::GQuat rotation;
            float value = 0.0f;
            animation.position(bone, 0, time, position);
            animation.rotation(bone, 1, time, rotation);
            animation.channel_value(bone, 2, time, value);
            (void)animation.object_weight(bone);
        }
    }
    (void)animation.transform();
}

}  // namespace

namespace fuzz::animation_definitions {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    // Up to the modifiers' library, which registers the modifier kinds.
    kvr::start_up<kvr::StartUpLibrary::animation_modifiers>();
    kvr::set_xml_cache_writing(false);
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz::mounted<DefinitionFiles>().bytes = input;
    animation::AnimationDatabase database;
    try {
        database.read_definition_file(definitions_file);
    } catch (const kvr::ErrorWithCStack& error) {
        // A slot list beyond the 64 slots stops the read (trigger keys and
        // ground modifiers name slots).
        if (std::string_view(error.what()).starts_with("[SlotMask] ")) return 0;
        throw;
    }

    // The names to look up, from the text as the database read it.
    kvr::XMLParser document;
    kvr::set_xml_rethrow(false);
    if (!document.parse_memory(input)) return 0;
    for (const kvr::XMLNode* child : document.root.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name() != "animation_set") continue;
        const kvr::script::idstring name = child->parameter_id(kvr::script::idstring("name"), {});
        animation::AnimationSet* set = database.animation_set(name);
        if (set == nullptr) continue;
        require(set->name() == name);
        for (const auto& [anim_name, read] : set->animations()) {
            animation::Animation* animation = nullptr;
            try {
                animation = set->animation(anim_name);
            } catch (const kvr::ErrorWithCStack&) {
                animation = set->animation(anim_name);  // bound to the file without records
            }
            require(animation == read);
            ask(*animation);
        }
    }
    return 0;
}

}  // namespace fuzz::animation_definitions

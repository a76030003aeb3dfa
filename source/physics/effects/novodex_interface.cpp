#include "physics/effects/novodex_interface.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>

#include "physics/effects/fluid_definition.h"
#include "physics/effects/novodex_fluid.h"
#include "physics/effects/novodex_scenes.h"
#include "utility/text/number_reader.h"

namespace kvr {

namespace {

constexpr const char* novodex_usage =
    "[Novodex] Usage: novodex show|hide <option> | hw_actors <count> | dump [<file name>] [text] | "
    "test <x> <y> <z> | bakelog true|false | restart | toggle|enable|disable <subsystem>";

// Where the console's test fluid may stand: as far out as any coordinate of
// the game's (a saved unit's too).
constexpr float max_test_coordinate = 1.0e7F;

// The word as a coordinate: wholly one finite number within
// max_test_coordinate; nothing otherwise.
std::optional<float> console_coordinate(const std::string& word) {
    const auto number = read_float_number(word, {-max_test_coordinate, max_test_coordinate});
    if (!number) return std::nullopt;
    return number.value;
}

// A dump goes beside the game under a name of the client's, never a path:
// letters, digits, '_', '-' and '.', not first.
bool plain_file_name(std::string_view name) {
    if (name.empty() || name.size() > 100 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

}  // namespace

bool operator<(const ConvexKey& l, const ConvexKey& r) {
    return std::tie(l.kind, l.a.x, l.a.y, l.a.z, l.b.x, l.b.y, l.b.z, l.value) <
           std::tie(r.kind, r.a.x, r.a.y, r.a.z, r.b.x, r.b.y, r.b.z, r.value);
}

bool* NovodexSwitches::find(std::string_view word) {
    if (word == "mirror") return &mirror;
    if (word == "ic") return &ic;
    if (word == "meshes") return &meshes;
    if (word == "convexes") return &convexes;
    if (word == "capsules") return &capsules;
    if (word == "boxes") return &boxes;
    if (word == "spheres") return &spheres;
    if (word == "hardware") return &hardware;
    return nullptr;
}

NovodexInterface::NovodexInterface(NovodexMode mode, bool emulated_hardware)
    : mode_(mode), emulated_hardware_(emulated_hardware), kit_(effect_kit::installed_kit.find()) {
    if (!create_sdk()) return;
    hardware_found_ = sdk_->hardware_version() != 0;
    if (!hardware_found_ && mode_ == NovodexMode::hardware_or_disabled) {
        release_sdk();
        return;
    }
    sdk_->set_parameter(effect_kit::parameter_min_separation_for_penalty, -0.05f);
    sdk_->set_parameter(effect_kit::parameter_visualization_scale, 1.0f);
}

NovodexInterface::~NovodexInterface() {
    test_fluid_.reset();
    // Owners release their scenes first; what is left goes with the SDK.
    for (NovodexMirrorScene* scene : scenes_) delete scene;
    scenes_.clear();
    for (NovodexMirrorScene* scene : released_) delete scene;
    released_.clear();
    release_sdk();
}

bool NovodexInterface::create_sdk() {
    if (kit_ == nullptr) return false;
    effect_kit::HardwareDesc hardware;
    hardware.emulated = emulated_hardware_;
    sdk_ = kit_->create_sdk(effect_kit::sdk_version, this, hardware);
    return sdk_ != nullptr;
}

void NovodexInterface::release_sdk() {
    if (sdk_ != nullptr) kit_->release_sdk(sdk_);
    sdk_ = nullptr;
    // The meshes went with the SDK.
    forget_shapes();
    convex_key_meshes_.clear();
}

void NovodexInterface::finish_steps() {
    // A fetch tells the contact reports, whose effects may make or release
    // scenes: after each fetch the list is read again from the front.
    for (std::size_t i = 0; i < scenes_.size();) {
        if (!scenes_[i]->stepping()) {
            ++i;
            continue;
        }
        scenes_[i]->fetch_results();
        i = 0;
    }
}

void NovodexInterface::update(float frame_time) {
    finish_steps();
    // No operation of a scene is under way here.
    std::vector<NovodexMirrorScene*> released;
    released.swap(released_);
    for (NovodexMirrorScene* scene : released) delete_scene(scene);
    if (failed_ && scenes_.empty()) restart();
    // By index: the list may change under a call that tells contacts.
    for (std::size_t i = 0; i < scenes_.size(); ++i) {
        NovodexMirrorScene* scene = scenes_[i];
        scene->update_mirrors();
        scene->scene_->simulate(frame_time);
        scene->scene_->flush_stream();
        scene->stepping_ = true;
    }
}

void NovodexInterface::restart() {
    // The scenes live in the runtime: with any left, the restart waits for
    // update to find them gone.
    if (!scenes_.empty() || !released_.empty()) {
        failed_ = true;
        return;
    }
    release_meshes();
    release_sdk();
    if (!create_sdk()) return;
    sdk_->set_parameter(effect_kit::parameter_min_separation_for_penalty, -0.05f);
    sdk_->set_parameter(effect_kit::parameter_visualization_scale, 1.0f);
    failed_ = false;
}

effect_kit::Scene* NovodexInterface::create_kit_scene(bool fluid, bool hardware) {
    finish_steps();
    if (sdk_ == nullptr) return nullptr;
    effect_kit::SceneDesc desc;
    if (fluid) {
        desc.simulation_type = 1;
        desc.hardware_scene_type = hardware ? 1 : 2;
    } else {
        desc.simulation_type = hardware ? 1 : 0;
        desc.hardware_scene_type = 0;
    }
    return sdk_->create_scene(desc);
}

NovodexFXScene* NovodexInterface::make_fx_scene(bool hardware) {
    effect_kit::Scene* scene = create_kit_scene(false, hardware);
    if (scene == nullptr) return nullptr;
    auto* made = new NovodexFXScene(*this, scene, hardware);
    scenes_.push_back(made);
    return made;
}

NovodexFluidScene* NovodexInterface::make_fluid_scene(bool hardware) {
    effect_kit::Scene* scene = create_kit_scene(true, hardware);
    if (scene == nullptr) return nullptr;
    auto* made = new NovodexFluidScene(*this, scene);
    scenes_.push_back(made);
    return made;
}

NovodexFXScene* NovodexInterface::software_fx_scene() { return failed_ ? nullptr : make_fx_scene(false); }

NovodexFluidScene* NovodexInterface::software_fluid_scene() {
    return failed_ ? nullptr : make_fluid_scene(false);
}

template <class Make>
NovodexMirrorScene* NovodexInterface::shared_scene(SharedSlot* slots, std::size_t count, Make make) {
    // The steps' contacts first: their effects may take a slot, which the
    // scene made below would otherwise overwrite.
    finish_steps();
    if (failed_) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (slots[i].scene != nullptr && !slots[i].scene->is_full()) {
            ++slots[i].users;
            return slots[i].scene;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (slots[i].scene != nullptr) continue;
        slots[i].scene = make();
        if (slots[i].scene != nullptr) ++slots[i].users;
        return slots[i].scene;
    }
    ++slots[0].users;
    return slots[0].scene;
}

NovodexFXScene* NovodexInterface::hardware_fx_scene() {
    return static_cast<NovodexFXScene*>(shared_scene(hardware_fx_scenes_.data(), hardware_fx_scenes_.size(),
                                                     [this] { return make_fx_scene(true); }));
}

NovodexFluidScene* NovodexInterface::hardware_fluid_scene() {
    return static_cast<NovodexFluidScene*>(
        shared_scene(&hardware_fluid_scene_, 1, [this] { return make_fluid_scene(true); }));
}

void NovodexInterface::release_scene(NovodexMirrorScene* scene) {
    if (scene == nullptr) return;
    finish_steps();
    auto shares = [scene](SharedSlot& slot) { return slot.scene == scene; };
    for (SharedSlot* slot : {&hardware_fx_scenes_[0], &hardware_fx_scenes_[1], &hardware_fluid_scene_}) {
        if (shares(*slot) && --slot->users > 0) return;
    }
    const auto found = std::find(scenes_.begin(), scenes_.end(), scene);
    if (found == scenes_.end()) return;
    scenes_.erase(found);
    for (SharedSlot* slot : {&hardware_fx_scenes_[0], &hardware_fx_scenes_[1], &hardware_fluid_scene_}) {
        if (shares(*slot)) *slot = SharedSlot{};
    }
    // A fetch telling contacts may be under way in this scene, or in one of
    // its operations further up: it goes at the next update.
    if (fetching_ > 0) {
        scene->released_ = true;
        released_.push_back(scene);
        return;
    }
    delete_scene(scene);
}

void NovodexInterface::delete_scene(NovodexMirrorScene* scene) {
    effect_kit::Scene* kit_scene = scene->scene();
    delete scene;
    if (sdk_ != nullptr) sdk_->release_scene(kit_scene);
}

void NovodexInterface::add_visualisation_option(std::int32_t parameter, const std::string& name) {
    const script::idstring id(name);
    visualisation_options_.emplace_back(id, parameter);
    visualisation_by_name_[id] = parameter;
}

void NovodexInterface::refresh_debug_lines() {
    debug_lines_shown_ = false;
    if (sdk_ == nullptr) return;
    for (const auto& [name, parameter] : visualisation_options_) {
        if (sdk_->parameter(parameter) != 0.0f) debug_lines_shown_ = true;
    }
}

std::string NovodexInterface::console_command(const std::vector<std::string>& words) {
    auto word = [&words](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
    const std::string command = word(0);
    std::string output;
    if (command == "show" || command == "hide") {
        const std::string option = word(1);
        if (!option.empty() && sdk_ != nullptr) {
            const auto found = visualisation_by_name_.find(script::idstring(option));
            if (found != visualisation_by_name_.end())
                sdk_->set_parameter(found->second, command == "show" ? 1.0f : 0.0f);
        }
    } else if (command == "hw_actors") {
        const auto number = read_int32_number(word(1), {1, std::numeric_limits<std::int32_t>::max()});
        if (number) {
            max_hardware_actors = number.value;
        } else {
            output =
                "[Novodex] hw_actors wants a whole number from 1 to 2147483647; \"" + word(1) + "\" is not";
        }
    } else if (command == "dump") {
        const std::string name = word(1).empty() ? std::string("dump") : word(1);
        const std::string file = name + (word(2) == "text" ? ".cda" : ".cdb");
        if (!plain_file_name(name)) {
            output =
                "[Novodex] Refused dump name \"" + name +
                "\": a file name without folders is wanted (letters, digits, '_', '-' and '.', not first)";
        } else if (sdk_ == nullptr || !sdk_->core_dump(file.c_str(), word(2) != "text")) {
            output = "[Novodex] Could not write " + file;
        }
    } else if (command == "test") {
        std::optional<float> at[3];
        for (std::size_t i = 0; i < 3; ++i) {
            at[i] = console_coordinate(word(i + 1));
            if (!at[i]) {
                output = "[Novodex] test wants x, y and z, each a finite number from -1e7 to 1e7; \"" +
                         word(i + 1) + "\" is not";
                break;
            }
        }
        if (output.empty()) {
            const Vector3 position{*at[0], *at[1], *at[2]};
            test_fluid_.reset();
            test_fluid_ = std::make_unique<NovodexFluid>(FluidDefinition::default_definition());
            test_fluid_->sample(position);
            test_fluid_->add_test_emitter(position);
        }
    } else if (command == "bakelog") {
        bake_log = word(1) == "true";
    } else if (command == "restart") {
        failed_ = true;
    } else if (command == "toggle" || command == "enable" || command == "disable") {
        bool* flag = switches.find(word(1));
        if (flag == nullptr) {
            output = "[Novodex] Unknown subsystem: " + word(1);
        } else {
            *flag = command == "toggle" ? !*flag : command == "disable";
        }
    } else if (command.empty()) {
        output = novodex_usage;
    } else {
        output = "[Novodex] Unknown command: " + command + "\n" + novodex_usage;
    }
    refresh_debug_lines();
    return output;
}

namespace novodex {

bool is_enabled() {
    const NovodexInterface* novodex = NovodexInterface::instance();
    if (novodex == nullptr || novodex->mode() == NovodexMode::disabled) return false;
    if (novodex->mode() == NovodexMode::hardware_or_disabled && !novodex->hardware_found()) return false;
    return !novodex->failed();
}

bool hardware_active() {
    const NovodexInterface* novodex = NovodexInterface::instance();
    if (novodex == nullptr || novodex->mode() == NovodexMode::disabled || novodex->mode() == NovodexMode::software)
        return false;
    return novodex->hardware_found();
}

}  // namespace novodex

}  // namespace kvr

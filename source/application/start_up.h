// The engine's start-up list: the registration of every library
// (script/registry.h), in one fixed order.
//
// The order is the subsystems' own (script runtime, scene graph, render
// core and back end, models, animation, physics, scene models, input, sound, GUI, online
// services, network, navigation, units, world, cameras) where their dependencies allow it, so that each library
// registers after every library it builds on; the application, which
// assembles the others, comes last.
//
// start_up<last>() runs the list up to and including `last`, each library's
// registration once per process, and answers the process's registry. A
// program starts through it with the last library it links: the engine runs
// it whole, a tool that links only the script layers stops at them (the
// steps after `last` are not compiled in, so their libraries need not be
// linked). Calling it again runs nothing twice. Main thread only.
#pragma once

#include "animation/animation_types.h"
#include "application/application_types.h"
#include "game/cameras/game_cameras_types.h"
#include "game/navigation/game_navigation_types.h"
#include "game/units/game_units_types.h"
#include "game/world/game_world_types.h"
#include "gui/gui_types.h"
#include "input/input_types.h"
#include "network/network_types.h"
#include "online/online_types.h"
#include "physics/physics_types.h"
#include "render/model/render_model_types.h"
#include "render/render_types.h"
#include "scene/scene_types.h"
#include "scene/model/scene_model_types.h"
#include "script/libraries/script_libraries_types.h"
#include "script/registry.h"
#include "script/script_types.h"
#include "sound/sound_types.h"
#include "xml/xml_types.h"

namespace kvr {

enum class StartUpLibrary {
    script,
    script_libraries,
    xml,
    render,
    animation,
    scene,
    render_model,
    physics,
    scene_model,
    input,
    sound,
    gui,
    online,
    network,
    game_navigation,
    game_units,
    game_world,
    game_cameras,
    application,
};

template <StartUpLibrary last = StartUpLibrary::application>
Registry& start_up() {
    using enum StartUpLibrary;
    Registry& registry = Registry::instance();
    registry.run("script", &register_script_types);
    if constexpr (last >= script_libraries) registry.run("script_libraries", &register_script_libraries_types);
    if constexpr (last >= xml) registry.run("xml", &register_xml_types);
    if constexpr (last >= render) registry.run("render", &register_render_types);
    if constexpr (last >= animation) registry.run("animation", &register_animation_types);
    if constexpr (last >= scene) registry.run("scene", &register_scene_types);
    if constexpr (last >= render_model) registry.run("render_model", &register_render_model_types);
    if constexpr (last >= physics) registry.run("physics", &register_physics_types);
    if constexpr (last >= scene_model) registry.run("scene_model", &register_scene_model_types);
    if constexpr (last >= input) registry.run("input", &register_input_types);
    if constexpr (last >= sound) registry.run("sound", &register_sound_types);
    if constexpr (last >= gui) registry.run("gui", &register_gui_types);
    if constexpr (last >= online) registry.run("online", &register_online_types);
    if constexpr (last >= network) registry.run("network", &register_network_types);
    if constexpr (last >= game_navigation) registry.run("game_navigation", &register_game_navigation_types);
    if constexpr (last >= game_units) registry.run("game_units", &register_game_units_types);
    if constexpr (last >= game_world) registry.run("game_world", &register_game_world_types);
    if constexpr (last >= game_cameras) registry.run("game_cameras", &register_game_cameras_types);
    if constexpr (last >= application) registry.run("application", &register_application_types);
    return registry;
}

}  // namespace kvr

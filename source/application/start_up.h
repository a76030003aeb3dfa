// The engine's start-up: the registration of every library
// (script/registry.h), in one fixed order, and the orders that the engine's
// subsystems (script/subsystem.h) start and step in.
//
// Libraries register lower ones first (script runtime, scene graph, render
// core and back end, models, animation, physics, effect physics, scene
// models, input, sound, GUI, effects, online services, network, navigation,
// units, world, cameras, the level's surfaces, physics effects, the level's
// effects), so
// that each registers after every library it builds on; the application,
// which assembles the others, comes last. Matchmaking, the script language,
// the animation sets, the animation modifiers, the model locker and the
// motion sweeps only add what no other library runs beside (a subsystem,
// modifier kinds, a scene's locker, a class), so they come just before it:
// the tests of the libraries below need not link them. Within a stage or
// phase the subsystems run in this order too.
//
// start_up<last>() runs the list up to and including `last`, each library's
// registration once per process, and answers the process's registry. A
// program starts through it with the last library it links: the engine runs
// it whole, a tool that links only the script layers stops at them (the
// steps after `last` are not compiled in, so their libraries need not be
// linked). Calling it again runs nothing twice. Main thread only.
//
// A new subsystem is one line below (its library's registration), and one
// line in an order when it needs a stage or phase that has none yet.
#pragma once

#include <array>

#include "animation/animation_types.h"
#include "animation/modifiers/animation_modifiers_types.h"
#include "animation/sets/animation_sets_types.h"
#include "application/application_types.h"
#include "application/context/application_context_types.h"
#include "effects/decals/effects_decals_types.h"
#include "effects/effects_types.h"
#include "effects/level/effects_level_types.h"
#include "effects/physical/effects_physical_types.h"
#include "game/cameras/game_cameras_types.h"
#include "game/navigation/game_navigation_types.h"
#include "game/units/game_units_types.h"
#include "game/world/game_world_types.h"
#include "game/world/surfaces/game_world_surfaces_types.h"
#include "gui/framework/gui_types.h"
#include "input/input_types.h"
#include "network/network_types.h"
#include "online/matchmaking/online_matchmaking_types.h"
#include "online/online_types.h"
#include "physics/effects/physics_effects_types.h"
#include "physics/physics_types.h"
#include "render/d3d9/render_d3d9_types.h"
#include "render/lighting/render_lighting_types.h"
#include "render/model/render_model_types.h"
#include "render/render_types.h"
#include "render/shadows/render_shadows_types.h"
#include "render/surfaces/decals/render_surfaces_decals_types.h"
#include "render/surfaces/render_surfaces_types.h"
#include "scene/model/scene_model_types.h"
#include "scene/scene_types.h"
#include "script/language/script_language_types.h"
#include "script/libraries/script_libraries_types.h"
#include "script/registry.h"
#include "script/script_types.h"
#include "script/subsystems.h"
#include "sound/sound_types.h"
#include "xml/xml_types.h"

namespace kvr {

enum class StartUpLibrary {
    script,
    script_libraries,
    xml,
    application_context,
    render,
    render_d3d9,
    animation,
    scene,
    render_model,
    physics,
    physics_effects,
    scene_model,
    input,
    sound,
    gui,
    effects,
    online,
    network,
    game_navigation,
    game_units,
    game_world,
    game_cameras,
    game_world_surfaces,
    effects_physical,
    effects_level,
    online_matchmaking,
    script_language,
    animation_sets,
    animation_modifiers,
    render_shadows,
    render_lighting,
    render_surfaces,
    render_surfaces_decals,
    effects_decals,
    application,
};

template <StartUpLibrary last = StartUpLibrary::application>
Registry& start_up() {
    using enum StartUpLibrary;
    Registry& registry = Registry::instance();
    registry.run("script", &register_script_types);
    if constexpr (last >= script_libraries) registry.run("script_libraries", &register_script_libraries_types);
    if constexpr (last >= xml) registry.run("xml", &register_xml_types);
    if constexpr (last >= application_context)
        registry.run("application_context", &register_application_context_types);
    if constexpr (last >= render) registry.run("render", &register_render_types);
    if constexpr (last >= render_d3d9) registry.run("render_d3d9", &register_render_d3d9_types);
    if constexpr (last >= animation) registry.run("animation", &register_animation_types);
    if constexpr (last >= scene) registry.run("scene", &register_scene_types);
    if constexpr (last >= render_model) registry.run("render_model", &register_render_model_types);
    if constexpr (last >= physics) registry.run("physics", &register_physics_types);
    if constexpr (last >= physics_effects) registry.run("physics_effects", &register_physics_effects_types);
    if constexpr (last >= scene_model) registry.run("scene_model", &register_scene_model_types);
    if constexpr (last >= input) registry.run("input", &register_input_types);
    if constexpr (last >= sound) registry.run("sound", &register_sound_types);
    if constexpr (last >= gui) registry.run("gui", &register_gui_types);
    if constexpr (last >= effects) registry.run("effects", &register_effects_types);
    if constexpr (last >= online) registry.run("online", &register_online_types);
    if constexpr (last >= network) registry.run("network", &register_network_types);
    if constexpr (last >= game_navigation) registry.run("game_navigation", &register_game_navigation_types);
    if constexpr (last >= game_units) registry.run("game_units", &register_game_units_types);
    if constexpr (last >= game_world) registry.run("game_world", &register_game_world_types);
    if constexpr (last >= game_cameras) registry.run("game_cameras", &register_game_cameras_types);
    if constexpr (last >= game_world_surfaces)
        registry.run("game_world_surfaces", &register_game_world_surfaces_types);
    if constexpr (last >= effects_physical) registry.run("effects_physical", &register_effects_physical_types);
    if constexpr (last >= effects_level) registry.run("effects_level", &register_effects_level_types);
    if constexpr (last >= online_matchmaking)
        registry.run("online_matchmaking", &register_online_matchmaking_types);
    if constexpr (last >= script_language) registry.run("script_language", &register_script_language_types);
    if constexpr (last >= animation_sets) registry.run("animation_sets", &register_animation_sets_types);
    if constexpr (last >= animation_modifiers)
        registry.run("animation_modifiers", &register_animation_modifiers_types);
    if constexpr (last >= render_shadows) registry.run("render_shadows", &register_render_shadows_types);
    if constexpr (last >= render_lighting) registry.run("render_lighting", &register_render_lighting_types);
    if constexpr (last >= render_surfaces) registry.run("render_surfaces", &register_render_surfaces_types);
    if constexpr (last >= render_surfaces_decals)
        registry.run("render_surfaces_decals", &register_render_surfaces_decals_types);
    if constexpr (last >= effects_decals) registry.run("effects_decals", &register_effects_decals_types);
    if constexpr (last >= application) registry.run("application", &register_application_types);
    return registry;
}

namespace start_up_order {

using enum Stage;

// The start-up. The script runtime comes right after the context, so that it
// outlives everything that holds script values when the stages stop in
// reverse.
inline constexpr std::array start = {
    context,          scripts,        texture_database, stats_templates,  system_info,    display,
    device,           display_mode,   video_textures,   unit_database,    animation_data, mass_units,
    world,            global_settings, layer_setup,     global_library,   levels_document, callback_lists,
    camera,           video_player,   texture_sets,     batcher_registry, texturizer,     input,
    search,           layers,         scenes,           sound,            letterbox,      global_template,
    network,          matchmaking,    body_templates,   scene_models,     saved_games,    lightmaps,
    global_libraries, unit_definitions, effect_physics, effects,          clear_colour,   levels,
    camera_data,      decals,         gui_movies,       ready,
};
static_assert(start.size() == stage_count, "every stage once");

}  // namespace start_up_order

namespace frame_order {

using enum Phase;

// One frame. A phase may do its part only while the game runs or only
// while it is paused (each subsystem says).
inline constexpr std::array frame = {
    file_reads, window_messages, quit,       pause,          level_loads,  saved_game,     clocks,
    occlusion,  device,          input,      idle,           debug_drawing, search,         video_pause,
    triggers,   deflection,      level_update, callbacks,    world,        scenes,         video_textures,
    sound_debug, effect_physics, level_render, present,      sound,        matchmaking,    network,
    deferred_release, remote_commands,
};

// A level load, before the level's script is loaded and its "init" run.
inline constexpr std::array unload = {
    unload_materials, unload_scenes,  unload_gui,     unload_deflection, unload_lightmaps,
    unload_units,     unload_textures, unload_sounds, reset_clocks,      reset_input,
    reset_search,     reset_callbacks, switch_bundle, reset_containers,
};

// A level load, after its "init".
inline constexpr std::array loaded = {loaded_units, loaded_sounds, loaded_video, loaded_device};

static_assert(frame.size() + unload.size() + loaded.size() == phase_count, "every phase once");

}  // namespace frame_order

// The scripts' root libraries, in their order; a later name replaces an
// earlier one.
inline constexpr std::array<RootEntry, 31> root_library_order = {{
    {"Application"},      {"Math"},           {"C_Containers"},
    {"Containers"},       {"ScriptOpt"},      {"Save"},
    {"World"},            {"scenes", true},   {"Input"},
    {"Search"},           {"File"},           {"Global"},
    {"Localizer"},        {"Sound"},          {"SoundSettings"},
    {"UnitDatabase"},     {"MassUnitManager"}, {"TimerManager"},
    {"PlatformSettings"}, {"Network"},        {"Gamespy"},
    {"VideoPlayer"},      {"SilhouetteTexturizer"}, {"Deflection"},
    {"Utility"},          {"Novodex"},        {"RadiosityGenerator"},
    {"LightmapManager"},  {"RenderSettings"}, {"RenderCaps"},
    {"SystemInfo"},
}};

// The engine's orders, as the running subsystems take them.
inline EngineOrder engine_order() {
    return {start_up_order::start, frame_order::frame, frame_order::unload, frame_order::loaded,
            root_library_order};
}

}  // namespace kvr

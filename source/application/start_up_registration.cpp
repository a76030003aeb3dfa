#include "application/start_up_registration.h"

#include "application/application.h"
#include "application/game_viewports.h"
#include "application/localizer.h"
#include "application/silhouette_texturizer.h"
#include "application/system_info.h"
#include "input/input.h"
#include "input/input_controller.h"
#include "input/virtual_controller.h"
#include "input/win32_game_controller.h"
#include "input/win32_mouse.h"
#include "render/custom_sp.h"
#include "render/material.h"
#include "render/texture_wrapper.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/object_3d.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_manager.h"
#include "script/interned_name.h"
#include "script/libraries/containers_library.h"
#include "script/libraries/math_library.h"
#include "script/libraries/script_bit_field.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_utility.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "script/object_handle_table.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/sound_device.h"
#include "xml/script_file.h"
#include "xml/xml_node.h"
#include "xml/xml_node_iterator.h"

using kvr::script::interned;

namespace {

template <class X>
StartUpTable table_of(std::string_view name) {
    return {name, &kvr::script::StaticMemberSet<X>::members()};
}

void intern(std::initializer_list<const char*> names) {
    for (const char* name : names) kvr::script::idstring{name};
}

// The tables that the script runtime's own names rely on.
void add_runtime_tables(std::vector<StartUpTable>& tables) {
    using namespace kvr::script;
    tables.insert(tables.end(), {
        table_of<kvr::ScriptFile>("ScriptFile"),
        table_of<kvr::NullScriptFile>("NullScriptFile"),
        table_of<kvr::Timer>("Timer"),
        table_of<kvr::ChildTimer>("ChildTimer"),
        table_of<kvr::TimerManager>("TimerManager"),
        table_of<ScriptTimedCallback>("ScriptTimedCallback"),
        table_of<ScriptTCList>("ScriptTCList"),
        table_of<ScriptBitField>("ScriptBitField"),
        table_of<ScriptBitFieldIterator>("ScriptBitFieldIterator"),
        table_of<ScriptVector>("ScriptVector"),
        table_of<ScriptVectorIterator>("ScriptVectorIterator"),
        table_of<ScriptList>("ScriptList"),
        table_of<ScriptListIterator>("ScriptListIterator"),
        table_of<ScriptMap>("ScriptMap"),
        table_of<ScriptMapItem>("ScriptMapItem"),
        table_of<ScriptMapIterator>("ScriptMapIterator"),
        table_of<kvr::Object3D>("Object3D"),
        table_of<kvr::Light>("Light"),
        table_of<kvr::Camera>("Camera"),
        table_of<kvr::TextureWrapper>("TextureWrapper"),
    });
}

// The application's classes and those of the subsystems it creates.
void add_application_tables(std::vector<StartUpTable>& tables) {
    tables.insert(tables.end(), {
        table_of<Application>("Application"),
        table_of<SystemInfo>("SystemInfo"),
        table_of<kvr::CustomShaderParameterSource>("CustomShaderParameterSource"),
        table_of<kvr::Material>("Material"),
        table_of<SceneManager>("SceneManager"),
        table_of<Underlay>("Underlay"),
        table_of<Localizer>("Localizer"),
        table_of<ApplicationViewPort>("ApplicationViewPort"),
        table_of<WorldViewPort>("WorldViewPort"),
        table_of<FaropticViewPort>("FaropticViewPort"),
        table_of<SceneViewPort>("SceneViewPort"),
        table_of<SilhouetteTexturizer>("SilhouetteTexturizer"),
        table_of<kvr::script::ScriptUtility>("ScriptUtility"),
        table_of<openal::DeviceInfo>("DeviceInfo"),
        table_of<openal::Device>("Device"),
        table_of<kvr::InputController>("InputController"),
        table_of<kvr::Input>("Input"),
    });
}

// Script-visible classes that the lists above leave to their first use.
void add_other_tables(std::vector<StartUpTable>& tables) {
    tables.insert(tables.end(), {
        table_of<kvr::XMLNode>("XMLNode"),
        table_of<kvr::XMLNodeIterator>("XMLNodeIterator"),
        table_of<kvr::ScriptFileSystem>("ScriptFileSystem"),
        table_of<kvr::script::MathLibrary>("MathLibrary"),
        table_of<kvr::script::ContainersLibrary>("ContainersLibrary"),
        table_of<kvr::SoundDevice>("SoundDevice"),
        table_of<kvr::Sound>("Sound"),
        table_of<kvr::VirtualController>("VirtualController"),
        table_of<kvr::Win32Mouse>("Win32Mouse"),
        table_of<kvr::Win32GameController>("Win32GameController"),
    });
}

}  // namespace

std::vector<StartUpTable> register_start_up_names_and_tables() {
    std::vector<StartUpTable> tables;
    add_runtime_tables(tables);
    // The names of the runtime, before the tables of renderable objects.
    interned<"extension">();
    interned<"member">();
    intern({"format", "game", "pausable", "game_animation", "x", "y", "z", "len", "normalized", "spin", "phi",
            "tilt", "theta", "r", "radius", "yaw", "pitch"});
    kvr::script::ObjectHandleTable::instance();
    intern({"hi", "lo", "inverse", "roll"});
    kvr::Material::channel_names();
    intern({"GOURAUD"});
    tables.push_back(table_of<kvr::RenderableObject3D>("RenderableObject3D"));
    interned<"var">();
    add_application_tables(tables);
    add_other_tables(tables);
    return tables;
}

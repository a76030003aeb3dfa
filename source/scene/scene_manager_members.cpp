// The script members of scenes and underlays, in the order scripts list
// them. "load" and "unload" reach the object's own class's override.
#include "render/material.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene_manager.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

void SceneManager::register_members(kvr::script::MemberSet& set) {
    set.add("load", &SceneManager::script_load);
    set.add("unload", &SceneManager::script_unload);
    set.add("save_ambient_cubes", &SceneManager::save_ambient_cubes);
    set.add("load_ambient_cubes", &SceneManager::load_ambient_cubes);
    set.add("get_object", &SceneManager::get_object);
    set.add("play", &SceneManager::play);
    set.add("play_to", &SceneManager::play_to);
    set.add("stop", &SceneManager::stop);
    set.add("set_time", &SceneManager::set_time);
    set.add("time", &SceneManager::time);
    set.add("length", &SceneManager::length);
    set.add("has_animation", &SceneManager::has_animation);
    set.add("is_playing", &SceneManager::is_playing);
    set.add("gui", &SceneManager::gui_member);
    set.add("clear_texture_set", &SceneManager::clear_texture_set);
    set.add("set_texture_set", &SceneManager::set_texture_set);
    set.add("scene", &SceneManager::scene);
    set.add("create_camera", &SceneManager::create_camera);
    set.add("create_light", &SceneManager::create_light_member);
    set.add("delete_camera", &SceneManager::delete_camera);
    set.add("delete_light", &SceneManager::delete_light);
    set.add("freeze", &SceneManager::freeze);
    set.add("material", &SceneManager::material);
    set.add("ambient", &SceneManager::ambient, &SceneManager::set_ambient);
    set.add("set_global_shadow_caster", &SceneManager::set_global_shadow_caster);
    set.add("global_shadow_caster", &SceneManager::global_shadow_caster);
    set.add("lock_models", &SceneManager::lock_models);
    set.add("unlock_models", &SceneManager::unlock_models);
    set.add("set_lock_enable", &SceneManager::set_lock_enable);
    set.add("make_camera", &SceneManager::create_camera);
    set.add("make_light", &SceneManager::create_light_member);
}

kvr::script::ScriptValue SceneManager::create_light_member(const kvr::script::ArgumentList& args) {
    return kvr::script::ScriptValue::from_object(create_light(args));
}

kvr::script::ScriptValue SceneManager::gui_member() {
    // The GUI is no object of the model: whether it is script-visible is its class's own.
    auto* root = dynamic_cast<kvr::script::LibraryHelper*>(gui_.get());
    return root != nullptr ? kvr::script::ScriptValue::from_object(root) : kvr::script::ScriptValue();
}

void Underlay::register_members(kvr::script::MemberSet& set) {
    SceneManager::register_members(set);
    set.add("set_reference_camera", &Underlay::set_reference_camera);
}

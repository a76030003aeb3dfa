// The script members of scenes and underlays, in the order scripts list
// them. Loading, animation groups, ambient-cube files, materials, model locks
// and the GUI root join when the scene files do.
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene_manager.h"
#include "script/member_binding.h"

void SceneManager::register_members(kvr::script::MemberSet& set) {
    set.add("unload", &SceneManager::unload);
    set.add("get_object", &SceneManager::get_object);
    set.add("scene", &SceneManager::scene);
    set.add("create_camera", &SceneManager::create_camera);
    set.add("create_light", &SceneManager::create_light_member);
    set.add("delete_camera", &SceneManager::delete_camera);
    set.add("delete_light", &SceneManager::delete_light);
    set.add("freeze", &SceneManager::freeze);
    set.add("ambient", &SceneManager::ambient, &SceneManager::set_ambient);
    set.add("set_global_shadow_caster", &SceneManager::set_global_shadow_caster);
    set.add("global_shadow_caster", &SceneManager::global_shadow_caster);
    set.add("make_camera", &SceneManager::create_camera);
    set.add("make_light", &SceneManager::create_light_member);
}

kvr::script::ScriptValue SceneManager::create_light_member(const kvr::script::ArgumentList& args) {
    return kvr::script::ScriptValue::from_object(create_light(args));
}

void Underlay::register_members(kvr::script::MemberSet& set) {
    SceneManager::register_members(set);
    set.add("set_reference_camera", &Underlay::set_reference_camera);
}

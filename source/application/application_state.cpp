// The application's script members for its state, debug drawing, display
// and render set-up.
#include "application/application.h"

#include <string>
#include <string_view>
#include <vector>

#include "application/context/context_settings.h"
#include "game/units/unit.h"
#include "online/stats_block.h"
#include "online/stats_subsystem.h"
#include "physics/physic.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/line_object_3d.h"
#include "render/material_manager.h"
#include "render/render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/texture_db.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_definition.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/callback_subsystem.h"
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "script/script_warning.h"
#include "utility/math/color.h"
#include "utility/system/error.h"
#include "utility/system/system_process.h"
#include "utility/system/system_volume.h"
#include "xml/xml_parser.h"

using kvr::Vector3;

namespace {

// The render system's debug-line objects the scripts draw into.
constexpr int frame_debug_lines = 0;
constexpr int unpaused_debug_lines = 4;

constexpr std::int32_t circle_segments = 32;
constexpr std::int32_t shape_segments = 20;
constexpr std::int32_t sphere_rings = 2;
constexpr std::int32_t cylinder_circles = 4;
constexpr std::int32_t side_lines = 10;
constexpr float rotation_axis_length = 100.0f;

std::uint32_t opaque(float r, float g, float b) { return kvr::Color{r, g, b, 1.0f}.to_argb(); }

// Null while there is no render system (before start-up made one).
kvr::LineObject3D* debug_lines(int index) {
    kvr::RenderSystem* system = kvr::RenderSystem::instance();
    return system == nullptr ? nullptr : &system->debug_lines(index);
}

}  // namespace

void Application::apply_pause_request() {
    kvr::TimerManager& timers = kvr::TimerManager::instance();
    if (paused && !pause_requested) {
        timers.pausable.play();
        timers.game_animation.play();
    } else if (!paused && pause_requested) {
        timers.pausable.pause();
        timers.game_animation.pause();
    }
    paused = pause_requested;
}

std::string Application::context() const { return context_settings ? context_settings->context_name() : ""; }

bool Application::editor() const { return context_settings && context_settings->editor(); }

Application::idstring Application::mode() const {
    return context_settings ? context_settings->mode() : kvr::script::interned<"normal">();
}

void Application::reset_timers() {
    kvr::TimerManager& timers = kvr::TimerManager::instance();
    timers.wall.reset();
    timers.main.reset();
    idle_time = 0.0f;
    for (kvr::script::ScriptTCList* list : callbacks().lists()) {
        if (list != nullptr) list->reset();
    }
}

float Application::time() const { return kvr::TimerManager::instance().game.time(); }

kvr::XMLNode* Application::levels_document() const { return levels_xml ? &levels_xml->root : nullptr; }

Vector3 Application::screen_resolution() const {
    return {static_cast<float>(platform.screen_width), static_cast<float>(platform.screen_height), 0.0f};
}

void Application::clean(kvr::script::ScriptValue value) { value.script_class().clear(value.payload()); }

std::int32_t Application::system(const std::string& command, bool wait) const {
    const std::int32_t code =
        kvr::platform::run_program(command, wait, context_settings ? context_settings->data_directory() : "");
    if (code == -1) {
        kvr::script::warn("Application",
                          "system: \"" + command + "\" " +
                              (wait ? "did not start (no such program, or not one that runs), "
                                      "or ended by a signal"
                                    : "did not start (no such program, or not one that runs)") +
                              "; the answer is -1");
    }
    return code;
}

kvr::StatsBlock* Application::get_statsblock(idstring name) const {
    kvr::StatsBlock* const found = statsblocks().find(name);
    if (found == nullptr) {
        std::vector<std::string_view> known;
        for (const auto& [named, block] : statsblocks().named()) known.push_back(named.text());
        kvr::script::say_not_found("Application", "get_statsblock", "stats block", name.text(), "", known);
    }
    return found;
}

void Application::clear_statsblocks() { statsblocks().clear(); }

void Application::draw_line(const Vector3& from, const Vector3& to, float r, float g, float b) {
    if (kvr::LineObject3D* lines = debug_lines(frame_debug_lines)) lines->add_line(from, to, opaque(r, g, b));
}

void Application::draw_line_unpaused(const Vector3& from, const Vector3& to, float r, float g, float b) {
    if (kvr::LineObject3D* lines = debug_lines(unpaused_debug_lines)) lines->add_line(from, to, opaque(r, g, b));
}

void Application::draw_circle(const Vector3& centre, float radius, float r, float g, float b, const Vector3& axis) {
    if (kvr::LineObject3D* lines = debug_lines(frame_debug_lines))
        lines->add_circle(centre, radius, circle_segments, opaque(r, g, b), axis);
}

void Application::draw_sphere(const Vector3& centre, float radius, float r, float g, float b) {
    if (kvr::LineObject3D* lines = debug_lines(frame_debug_lines))
        lines->add_sphere(centre, radius, opaque(r, g, b), shape_segments, sphere_rings);
}

void Application::draw_sphere_unpaused(const Vector3& centre, float radius, float r, float g, float b) {
    if (kvr::LineObject3D* lines = debug_lines(unpaused_debug_lines))
        lines->add_sphere(centre, radius, opaque(r, g, b), shape_segments, sphere_rings);
}

void Application::draw_cylinder(const Vector3& a, const Vector3& b, float radius, float r, float g, float bl) {
    if (kvr::LineObject3D* lines = debug_lines(frame_debug_lines))
        lines->add_cylinder(a, b, radius, opaque(r, g, bl), shape_segments, cylinder_circles, side_lines);
}

void Application::draw_cone(const Vector3& apex, const Vector3& base, float radius, float r, float g, float b) {
    if (kvr::LineObject3D* lines = debug_lines(frame_debug_lines))
        lines->add_cone(apex, base, radius, opaque(r, g, b), shape_segments, side_lines);
}

void Application::draw_rotation(const Vector3& position, const kvr::GQuat& rotation) {
    kvr::LineObject3D* lines = debug_lines(frame_debug_lines);
    if (lines == nullptr) return;
    const kvr::Matrix4 axes = rotation.to_matrix();
    const Vector3 ends[3] = {{rotation_axis_length, 0.0f, 0.0f},
                             {0.0f, rotation_axis_length, 0.0f},
                             {0.0f, 0.0f, rotation_axis_length}};
    const std::uint32_t colours[3] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
    for (int i = 0; i < 3; ++i) lines->add_line(position, position + Vector3::transform(ends[i], axes), colours[i]);
}

void Application::draw(kvr::script::ScriptValue value, float r, float g, float b) {
    kvr::LineObject3D* lines = debug_lines(frame_debug_lines);
    if (lines == nullptr) return;
    const std::uint32_t colour = opaque(r, g, b);
    if (const kvr::Unit* unit = kvr::script::native_or_null<kvr::Unit>(value)) {
        // The box its type's scene model measured when its first unit was
        // built; a unit without a model has none.
        const kvr::SceneModel* model = unit->scene_model();
        const kvr::SceneModelDefinition* definition = model != nullptr ? model->definition() : nullptr;
        if (definition != nullptr && definition->bounding_volume_ready)
            definition->bounding_volume.draw(unit->world_matrix(), *lines, colour);
    } else if (const auto* object = kvr::script::native_or_null<kvr::Object3D>(value)) {
        object->bounding_volume().draw(object->world_transform(), *lines, colour);
    } else if (kvr::Physic* physic = kvr::script::native_or_null<kvr::Physic>(value)) {
        physic->draw_debug(*lines, colour);
    }
}

void Application::set_brightness(float brightness) { graphics().set_brightness(brightness); }

void Application::set_clear_color(const Vector3& rgb) {
    graphics().device()->set_clear_color(kvr::Color{rgb.x, rgb.y, rgb.z, 0.0f}.to_argb());
}

void Application::set_system_volume(float volume) { kvr::platform::set_system_volume(volume); }

float Application::get_system_volume() const { return kvr::platform::system_volume(); }

void Application::load_render_templates(const std::string& file) const {
    try {
        kvr::RenderMethodLibrary::instance().load_render_templates(file, false);
    } catch (const kvr::ErrorWithCStack& error) {
        // Said at the script's line; the game goes on without the file's templates.
        constexpr std::string_view prefix = "[RenderMethodLibrary] ";
        std::string_view text = error.what();
        if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
        kvr::script::warn("RenderMethodLibrary", std::string(text) + "; nothing of the file is loaded");
    }
}

void Application::unload_render_templates(const std::string& file) const {
    kvr::RenderMethodLibrary::instance().unload_render_templates(file);
}

void Application::unload_shader_config(const std::string& name) const {
    graphics().unload_shader_library(name);
}

void Application::add_to_dynamic_texture_scope(const std::string& file) const {
    graphics().texture_database()->add_to_dynamic_scope(file);
}

void Application::unload_dynamic_texture_scope() const {
    graphics().texture_database()->unload_dynamic_scope();
}

void Application::load_global_material_manager() const {
    if (context_settings && !context_settings->global_materials().empty())
        kvr::MaterialManager::instance().load(context_settings->global_materials());
}

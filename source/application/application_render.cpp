// Script viewports and textures, and the script member "render".
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/application.h"
#include "application/game_viewports.h"
#include "application/script_textures.h"
#include "game/world/world_query.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/render_device.h"
#include "render/render_layer_setup.h"
#include "render/rendering_environment.h"
#include "scene/scene_manager.h"
#include "scene/scene_subsystem.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "script/script_error.h"
#include "script/script_warning.h"

using kvr::script::interned;
using kvr::script::to_native;

namespace {

template <class Kind>
ApplicationViewPort* append_viewport(std::vector<ApplicationViewPort*>& viewports, float left, float top,
                                     float width, float height) {
    auto viewport = std::make_unique<Kind>(left, top, width, height);
    viewports.push_back(viewport.get());
    return viewport.release();
}

}  // namespace

ApplicationViewPort* Application::create_world_viewport(float left, float top, float width, float height) {
    return append_viewport<WorldViewPort>(viewports, left, top, width, height);
}

ApplicationViewPort* Application::create_faroptic_viewport(float left, float top, float width, float height) {
    return append_viewport<FaropticViewPort>(viewports, left, top, width, height);
}

ApplicationViewPort* Application::create_scene_viewport(float left, float top, float width, float height) {
    return append_viewport<SceneViewPort>(viewports, left, top, width, height);
}

ScriptableTextureBase* Application::create_texture(const kvr::script::ArgumentList& list) {
    std::unique_ptr<ScriptableTextureBase> texture = ScriptableTextureBase::create(list);
    if (!texture) {
        if (!list.empty())
            kvr::script::say_not_found("Application", "create_texture", "texture kind",
                                       list.front().to_string(), "", {"render_target", "texture"});
        return nullptr;
    }
    created_textures.push_back(texture.get());
    return texture.release();
}

// Out of the list before the delete: a destructor that lets go of script
// values may have another object removed meanwhile.
void Application::remove_viewport(ApplicationViewPort* viewport) {
    const auto found = std::find(viewports.begin(), viewports.end(), viewport);
    if (found == viewports.end()) return;
    viewports.erase(found);
    delete viewport;
}

void Application::remove_texture(ScriptableTextureBase* texture) {
    const auto found = std::find(created_textures.begin(), created_textures.end(), texture);
    if (found == created_textures.end()) return;
    *found = created_textures.back();
    created_textures.pop_back();
    delete texture;
}

void Application::delete_script_views() {
    while (!viewports.empty()) {
        ApplicationViewPort* const viewport = viewports.back();
        viewports.pop_back();
        delete viewport;
    }
    while (!created_textures.empty()) {
        ScriptableTextureBase* const texture = created_textures.back();
        created_textures.pop_back();
        delete texture;
    }
}

void Application::render(const kvr::script::ArgumentList& list) {
    if (list.size() < 2) return;
    const idstring scene_name = list[0].to_id();
    ApplicationViewPort* const viewport = to_native<ApplicationViewPort>(list[1]);
    if (viewport == nullptr) throw kvr::script::TSError("[Application] render(scene, viewport) got no viewport");
    // What a scene draws may run scripts (a GUI unit's spawn), and those may
    // draw viewports: a viewport inside its own drawing, or viewports nested
    // without end, are refused before anything changes.
    if (!viewport->can_draw()) {
        const std::string call =
            "[Application] render(\"" + scene_name.text() + "\", " + viewport->description() + ")";
        if (viewport->drawing())
            throw kvr::script::TSError(call +
                                       ": that viewport is drawing already, and a viewport is not drawn "
                                       "inside its own drawing; nothing is drawn");
        throw kvr::script::TSError(
            call + ": " + std::to_string(kvr::ViewPort::max_drawing_depth) +
            " viewports are drawing inside one another already, the most there may be; "
            "nothing is drawn");
    }
    const kvr::TextureWrapper* const texture = list.size() == 3 ? list[2].to_texture_wrapper() : nullptr;

    kvr::RenderDevice& device = *graphics().device();
    kvr::RenderingEnvironment& environment = *graphics().environment();
    const std::array<float, 4> kept = device.viewport_or_whole();
    struct Restore {
        kvr::RenderDevice& device;
        const std::array<float, 4>& rect;
        kvr::RenderingEnvironment& environment;
        kvr::RenderingState state;
        ~Restore() {
            device.set_viewport(rect[0], rect[1], rect[2], rect[3]);
            environment.restore(state);
        }
    };
    const Restore restore{device, kept, environment, environment.save()};

    if (const auto* target = dynamic_cast<const ScriptableTextureBase*>(texture)) {
        if (kvr::SimpleRenderTarget* const drawn = target->render_target()) environment.render_target = drawn;
    }

    viewport->update();
    viewport->draw_debug();
    if (viewport->is_kind_of(WorldViewPort::class_id)) graphics().count_world_view();

    const auto found = scenes().table().find(scene_name);
    if (found == scenes().table().end()) return;
    const SceneEntry& entry = found->second;
    device.set_wireframe(entry.wireframe);
    if (entry.pre_clear != 0) device.clear(static_cast<std::uint32_t>(entry.pre_clear));
    // The entry's post-processing switches hold while this viewport draws.
    std::vector<kvr::PostProcessingEffect*> switched;
    for (const auto& [kind, switches] : entry.post_processors) {
        if (!viewport->is_kind_of(kind)) continue;
        for (const auto& [name, active] : switches) {
            kvr::PostProcessingEffect* effect = post_processor(name);
            if (effect == nullptr) continue;
            effect->active = active;
            effect->publish(0);
            switched.push_back(effect);
        }
    }
    viewport->set_parent(nullptr);
    if (entry.scene != nullptr) viewport->add_renderable(entry.scene);
    viewport->render(&device);
    if (entry.post_clear != 0) device.clear(static_cast<std::uint32_t>(entry.post_clear));
    for (kvr::PostProcessingEffect* effect : switched) {
        effect->active = false;
        effect->publish(0);
    }

    if (scene_name == interned<"World">() && !viewport->is_kind_of(FaropticViewPort::class_id)) {
        if (const kvr::Camera* const view = viewport->camera()) {
            scenes().keep_main_view(*view);
            // The world's in-view tests use the frame's camera.
            kvr::record_world_view(kvr::ViewState::of_camera(*view));
        }
    }
}

kvr::PostProcessingEffect* Application::post_processor(idstring name) const {
    const kvr::RenderLayerSetup* layers = graphics_ != nullptr ? graphics().layer_setup() : nullptr;
    return layers != nullptr ? layers->post_processors().find(name) : nullptr;
}

kvr::PostProcessingEffect* Application::named_post_processor(idstring name, std::string_view member) const {
    if (kvr::PostProcessingEffect* found = post_processor(name)) return found;
    const kvr::RenderLayerSetup* layers = graphics_ != nullptr ? graphics().layer_setup() : nullptr;
    std::vector<std::string_view> known;
    if (layers != nullptr) {
        for (const auto& [named, processor] : layers->post_processors().entries())
            known.push_back(named.text());
    }
    kvr::script::say_not_found("Application", member, "post processor", name.text(), "", known);
    return nullptr;
}

kvr::script::ScriptValue Application::set_post_processor_effect(idstring name, idstring effect) {
    kvr::PostProcessingEffect* processor = named_post_processor(name, "set_post_processor_effect");
    if (processor == nullptr) return {};
    kvr::script::LibraryHelper* made = processor->set_effect(effect);
    if (made == nullptr) {
        kvr::script::say_not_found("Application", "set_post_processor_effect", "effect", effect.text(),
                                   "the post processor \"" + name.text() + "\"", processor->effect_names(),
                                   "the answer is void and the current effect stays");
        return {};
    }
    return kvr::script::ScriptValue::from_object(made);
}

kvr::script::ScriptValue Application::get_post_processor_effect(idstring name) const {
    kvr::PostProcessingEffect* processor = named_post_processor(name, "get_post_processor_effect");
    kvr::script::LibraryHelper* current = processor != nullptr ? processor->effect() : nullptr;
    return current != nullptr ? kvr::script::ScriptValue::from_object(current) : kvr::script::ScriptValue();
}

kvr::script::idstring Application::get_post_processor_effect_name(idstring name) const {
    const kvr::PostProcessingEffect* processor = post_processor(name);
    return processor != nullptr ? processor->effect_name() : idstring();
}

void Application::reload_post_processor(idstring name) {
    if (kvr::PostProcessingEffect* processor = post_processor(name)) processor->reload();
}

#include "render/shadows/render_shadows_types.h"

#include <memory>

#include "render/model/model.h"
#include "render/shadows/edges.h"
#include "render/shadows/model_locker.h"
#include "render/shadows/shadow_caster.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

namespace {

// What a scene asks of the shadow casters it loads.
class ShadowCasterKind final : public SceneShadowCasterKind {
public:
    ShadowCasterKind() : SceneShadowCasterKind(ShadowCaster::class_id) {}

    Object3D* model(Object3D& caster) override { return const_cast<Model*>(as_caster(caster).model); }
    // The edge list goes with a caster that the scene drops.
    PersistentObject* second(Object3D& caster) override { return as_caster(caster).edges; }
    void set_method(Object3D& caster, int method) override { as_caster(caster).set_method(method); }
    bool ready(Object3D& caster) override { return as_caster(caster).ready; }

private:
    // The scene hands over only objects that includes() accepted.
    static ShadowCaster& as_caster(Object3D& object) { return *kind_cast<ShadowCaster>(&object); }
};

}  // namespace

void register_render_shadows_types(Registry& registry) {
    registry.add_class<ShadowCaster>();
    registry.add_class<Edges>();
    registry.add_class<AuthorTag>();
    registry.handlers<SceneHandlers>().shadow_caster_kind = std::make_shared<ShadowCasterKind>();
    registry.handlers<SceneHandlers>().create_model_locker = [](RenderDevice* device,
                                                                culling_manager::CullingManager& culling) {
        return std::make_unique<ModelLocker>(device, culling);
    };
}

}  // namespace kvr

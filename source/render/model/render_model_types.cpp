#include "render/model/render_model_types.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "animation/sets/animation_file_handlers.h"
#include "render/model/batcher_registry.h"
#include "render/model/billboard_group.h"
#include "render/model/batcher_subsystem.h"
#include "render/model/bone_blending_gp.h"
#include "render/model/bones.h"
#include "render/model/collision_mesh_db.h"
#include "render/model/geometry.h"
#include "render/model/halo.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/lod_renderable.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/model/triangle_normals.h"
#include "scene/culling_manager.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

namespace {

// What a scene does to the models of its files.
class ModelKind final : public SceneModelKind {
public:
    ModelKind() : SceneModelKind(Model::class_id) {}

    void set_light_set(Object3D& model, LightSet* lights) override { as_model(model).set_light_set(lights); }
    void add_render_flags(Object3D& model, std::uint32_t bits) override {
        Model& target = as_model(model);
        target.set_render_flags(target.render_flags() | bits);
    }
    void set_sort_depth(Object3D& model, float depth) override { as_model(model).set_sort_depth(depth); }
    // The materials just given, then the groups that draw alike merged.
    void merge_groups(Object3D& model, bool keep_materials) override {
        Model& target = as_model(model);
        target.refresh_materials();
        target.optimize_render_groups(keep_materials);
    }
    void add_custom_sp(Object3D& model, CustomSP* source) override { as_model(model).add_custom_sp(source, {}); }
    void remove_custom_sp(Object3D& model, CustomSP* source) override {
        as_model(model).remove_custom_sp(source, {});
    }

private:
    // The scene hands over only objects that includes() accepted.
    static Model& as_model(Object3D& object) { return *kind_cast<Model>(&object); }
};

template <class T, class R>
auto* as(R& member) {
    return kind_cast<T>(kind_cast<RenderableObject3D>(&member));
}

// What culling asks of models and level-of-detail objects.
class CulledKinds final : public culling_manager::DrawableKinds {
public:
    Kind kind_of(const Renderable& member) const override {
        if (member.is_kind_of(Model::class_id)) return Kind::model;
        if (member.is_kind_of(LodRenderable::class_id)) return Kind::level_of_detail;
        return Kind::other;
    }
    bool casts_shadows(const Renderable& member) const override {
        if (const auto* model = as<Model>(member)) return model->cast_shadows();
        const auto* lod = as<LodRenderable>(member);
        return lod != nullptr && lod->casts_shadows();
    }
    bool has_opacity(const Renderable& member) const override {
        if (const auto* model = as<Model>(member)) return model->has_opacity();
        const auto* lod = as<LodRenderable>(member);
        if (lod == nullptr) return false;
        return std::any_of(lod->entries().begin(), lod->entries().end(), [](const LodRenderable::Entry& entry) {
            const auto* level = as<Model>(*entry.renderable);
            return level != nullptr && level->has_opacity();
        });
    }
    void skip_view_test(Renderable& member) const override {
        if (auto* model = as<Model>(member)) {
            model->set_skip_view_test(true);
        } else if (auto* lod = as<LodRenderable>(member)) {
            for (const LodRenderable::Entry& entry : lod->entries()) {
                if (auto* level = as<Model>(*entry.renderable)) level->set_skip_view_test(true);
            }
        }
    }
    Renderable* current_lod(Renderable& member, bool keep) const override {
        auto* lod = as<LodRenderable>(member);
        return lod != nullptr ? lod->current_lod(keep) : nullptr;
    }
};

}  // namespace

void register_render_model_types(Registry& registry) {
    registry.add_class<Model>();
    registry.handlers<SceneHandlers>().model_kind = std::make_shared<ModelKind>();
    registry.handlers<culling_manager::CullingHandlers>().drawables = std::make_shared<CulledKinds>();
    registry.add_class<Geometry>();
    registry.add_class<Topology>();
    registry.add_class<TriangleNormals>();
    registry.add_class<InterleavedArchiveGP>();
    registry.add_class<TopologyArchiveIP>();
    registry.add_class<TopologyIP>();
    registry.add_class<SkinBones>();
    registry.add_class<PhysiqueBones>();
    registry.add_class<NormalManagingGP>();
    registry.add_class<TextureSpaceGP>();
    registry.add_class<BoneBlendingGP>();
    registry.add_class<BoneBlendingTSGP>();
    registry.add_class<LodRenderable>();
    registry.add_class<BillboardGroup>();
    registry.add_class<Halo>();
    // Exporters write model data beside animations, which drop it.
    std::vector<std::uint32_t>& model_data =
        registry.handlers<animation::AnimationFileHandlers>().model_data_classes;
    model_data.insert(model_data.end(),
                      {Geometry::class_id, Topology::class_id, TextureSpaceGP::class_id, TopologyIP::class_id,
                       SkinBones::class_id, NormalManagingGP::class_id});
    // Batched model instances are drawn once the scene has visited its objects.
    registry.handlers<SceneHandlers>().drawings_after_gui.push_back([](RenderDevice* device) {
        if (atombatcher::BatcherRegistry* batchers = atombatcher::BatcherRegistry::instance())
            batchers->render_all(device);
    });
    registry.handlers<SceneHandlers>().level_unloaded.push_back([] { CollisionMeshDB::instance().clear(); });
    registry.add_subsystem<BatcherSubsystem>({Stage::batcher_registry});
}

}  // namespace kvr

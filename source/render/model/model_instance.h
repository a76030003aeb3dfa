// A batched model instance: a Model whose render atoms are filed with atom
// batchers (atom_batcher.h) instead of being handed to the device one by
// one; the batcher registry draws them at the end of the scene.
//
// The scene-model loader makes one as a copy of a loaded model whose
// `object` element names an instance struct, and calls
// BatcherRegistry::add_model, which gives it one batcher per atom (in atom
// order). Until then, and when the struct is unknown, it draws as a plain
// model. While batched it files its atoms whether or not they are in view
// (only the clip planes of a group's rasterizer cull one), updates its bones
// first, and gives every atom its sort depth (the forced one, or the view
// depth of its position); with current_pass -1 it draws nothing.
//
// The batchers belong to the registry and stay valid until its reset. An
// instance that outlives them (a unit the GUI keeps across a level change)
// draws as a plain model from then on. An instance that goes between
// filing and drawing takes its atoms back.
// Clones share the batcher list. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "render/model/model.h"
#include "script/class.h"

namespace kvr::atombatcher {

class AtomBatcher;

// Scripts see it as a Model (its name, class id and member table); its
// kind test adds its own id.
class ModelInstance : public Class<ModelInstance, Model> {
public:
    static constexpr std::uint32_t class_id = 0x62811e00;
    static constexpr std::string_view script_name = "Model";
    static constexpr std::uint32_t answered_class_id = Model::class_id;
    // Made by the loader, never read from an archive.
    static constexpr bool archived = false;

    // A copy of the model, its groups connected as the model's are.
    explicit ModelInstance(const Model& model);
    ModelInstance(const ModelInstance& other);
    ~ModelInstance() override;

    script::MemberSet& member_set() override { return Model::member_set(); }
    Clonable* clone() const override { return new ModelInstance(*this); }
    void render(RenderDevice* device) override;
    void render_with_shader(RenderDevice* device, const RenderTemplate* shader) override;

    std::vector<AtomBatcher*> batchers;
    // The registry's generation when the batchers were given.
    std::uint32_t batcher_generation = 0;

private:
    // Whether the batcher list is filled and still the registry's; one the
    // registry has freed is dropped.
    bool batched();
    float instance_sort_depth() const;
    // Whether the atom's clip planes hide its bounding sphere.
    static bool clipped(IndexedRenderAtom& atom);
};

}  // namespace kvr::atombatcher

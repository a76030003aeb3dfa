// One model made of one batch of locked source models (model_locker.h).
//
// merge places the merged model at the centre of its sources' world box
// (identity rotation), bounds it by that box, hides the sources, takes the
// light set of the first source that has one, and builds
// one 16-bit index list and one render group per class of interchangeable
// materials (Material::is_compatible with the class's first material); each
// class draws with that first material. The vertices are not copied: the
// LockerGeometry reads them through the device's geometry accessors each
// time the device writes the merged vertex buffer, positions moved into the
// merged model's space, normals and tangent frames turned with them (not
// renormalised), lightmap coordinates (usage texcoord3) mapped into the
// shared atlas by each source's "lightmap_scale" and "lightmap_offset",
// other streams of 4, 8, 12 or 16 bytes copied; a stream a source lacks is
// written as zeros. The bump-map streams (binormal, tangent, texcoord1) are
// dropped when no class material has a bump-normal texture, texcoord4 when
// none has an opacity texture. Every group gets a LightmapSP: the atlas as
// "lightmap_texture", scale (1, 1, 0) and offset (0, 0, 0). The atlas is
// the sources' lightmap manager's: when it goes (new lightmaps loaded or a
// reset), the merged model draws without one.
//
// Drawn only by its lock's culling group (it leaves its own view test to
// it): a lock with a depth band skips it when its bounding sphere lies
// wholly before near or beyond far in view depth, or, in the faroptic view,
// when the lock has no near bound; a depth-only lock draws it with the
// "depth_only" render template.
//
// A model whose groups draw from other producers than its first group's
// is read through each group's own producers. The merged model keeps the
// accessors (and so the source vertices) while it lives, so that its
// buffer can be written again when its lock is enabled anew; the source
// models keep their own data for when they are shown again.
//
// Owned by its lock; the sources by the scene or their units, which may go
// while the lock lives: a source that went is left out from then on (its
// vertices written as zeros, nothing shows it). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "render/custom_sp.h"
#include "render/geometry_accessor.h"
#include "render/geometry_producer.h"
#include "render/model/model.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"
#include "render/shadows/model_locker.h"
#include "render/texture.h"
#include "script/checked.h"

// The merged vertex producer: no vertices of its own (see above).
class LockerGeometry final : public kvr::GeometryProducer {
public:
    // The model is held checked: its unit may be deleted while the lock
    // lives. A source whose model went writes zeros (draws nothing).
    struct Source {
        kvr::GeometryAccessor* accessor;
        kvr::script::Checked<kvr::Model> model;
    };

    LockerGeometry() = default;
    LockerGeometry(const LockerGeometry&) = delete;
    LockerGeometry& operator=(const LockerGeometry&) = delete;
    ~LockerGeometry() override;

    std::int32_t storage_kind() const override { return 0; }
    void vertex_layout(kvr::VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    // Keeps the inverse of the merged model's rigid world matrix.
    void set_transform(const kvr::Matrix4& world);
    // The accessor of the producer pair, made through the device and held
    // once; null when the device has none.
    kvr::GeometryAccessor* accessor(kvr::RenderDevice& device, kvr::GeometryProducer* vertices,
                                    kvr::IndexProducer* indices);
    void add_source(kvr::GeometryAccessor* accessor, kvr::Model* model) {
        sources_.push_back({accessor, kvr::script::Checked<kvr::Model>(model)});
    }
    void set_layout(kvr::VertexLayout layout, std::int32_t vertex_count);

    const kvr::VertexLayout& layout() const { return layout_; }
    std::int32_t vertex_count() const { return vertex_count_; }
    const std::vector<Source>& sources() const { return sources_; }

private:
    std::int32_t vertex_count_ = 0;
    kvr::VertexLayout layout_;
    std::map<std::pair<kvr::GeometryProducer*, kvr::IndexProducer*>, kvr::GeometryAccessor*> accessors_;
    std::vector<Source> sources_;
    kvr::Matrix4 inverse_transform_;
};

class MergedModel final : public kvr::Model {
public:
    // The shared atlas for every group of the merged model.
    class LightmapSP final : public kvr::StaticCustomSPSet<LightmapSP>, private kvr::TextureHolder {
    public:
        static void declare_variables(kvr::CustomSPTable& table);

        const kvr::Vector3& vector_value(kvr::script::idstring name) override;
        kvr::Texture* texture_value(kvr::script::idstring name) override;

        kvr::Texture* texture = nullptr;

    private:
        void texture_destroyed(const kvr::Texture* going) override {
            if (texture == going) texture = nullptr;
        }
    };

    // Named after the lock; no groups until merge.
    MergedModel(ModelLocker::Lock& lock, kvr::script::idstring name, std::vector<kvr::Model*> sources);
    MergedModel(const MergedModel&) = delete;
    MergedModel& operator=(const MergedModel&) = delete;
    ~MergedModel() override;

    // Once, right after construction; device null: nothing can be read.
    void merge(kvr::RenderDevice* device, kvr::Texture* lightmap);
    void render(kvr::RenderDevice* device) override;

    LockerGeometry& geometry() const { return *geometry_; }
    kvr::TopologyIP& index_producer() const { return *index_producer_; }
    kvr::Topology& topology() const { return *topology_; }
    const LightmapSP& lightmap_sp() const { return lightmap_sp_; }
    // The sources that still live, in lock order.
    std::vector<kvr::Model*> source_models() const;

private:
    std::unique_ptr<LockerGeometry> geometry_;
    std::unique_ptr<kvr::Topology> topology_;
    std::unique_ptr<kvr::TopologyIP> index_producer_;
    LightmapSP lightmap_sp_;
    // Held checked: a script may delete a source's unit while the lock lives.
    std::vector<kvr::script::Checked<kvr::Model>> source_models_;
    ModelLocker::Lock& lock_;
};

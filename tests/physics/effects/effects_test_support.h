// Shared pieces of the effect-physics tests: a kit that reports hardware or
// fails its steps on demand (over the installed stand-in), and grid meshes
// drawn through a NormalManagingGP, as model files hold them.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "physics/collectors.h"
#include "physics/effects/effect_kit.h"
#include "render/model/geometry.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/model/topology_ip.h"

namespace kvr::test {

// A stand-in unit in slot 0: body queries find only bodies of units, so
// the samplers' tests give theirs this one while the lookup is set.
inline const Unit* sampled_unit() {
    static char unit;
    return reinterpret_cast<const Unit*>(&unit);
}
class SampledUnitSlots {
public:
    SampledUnitSlots() {
        set_unit_slot_lookup([](const Unit*) { return std::int32_t{0}; });
    }
    ~SampledUnitSlots() { set_unit_slot_lookup(nullptr); }
    SampledUnitSlots(const SampledUnitSlots&) = delete;
    SampledUnitSlots& operator=(const SampledUnitSlots&) = delete;
};

// The installed kit, with a hardware answer of the test's choosing and
// steps that fail while `fail_steps` is set.
class TestKit final : public effect_kit::Kit {
public:
    bool hardware = false;
    bool fail_steps = false;
    bool no_sdk = false;

    TestKit() : inner_(effect_kit::installed_kit.get()) { replaced_ = effect_kit::install_kit(this); }
    ~TestKit() override { effect_kit::install_kit(replaced_); }

    effect_kit::Sdk* create_sdk(std::uint32_t version, effect_kit::OutputStream* output,
                                const effect_kit::HardwareDesc& desc) override {
        if (no_sdk) return nullptr;
        effect_kit::Sdk* sdk = inner_.create_sdk(version, output, desc);
        return sdk != nullptr ? new Sdk(*this, sdk) : nullptr;
    }
    void release_sdk(effect_kit::Sdk* sdk) override {
        auto* wrapped = static_cast<Sdk*>(sdk);
        inner_.release_sdk(wrapped->inner);
        delete wrapped;
    }
    bool init_cooking() override { return inner_.init_cooking(); }
    bool cook_triangle_mesh(const effect_kit::TriangleMeshDesc& desc, effect_kit::Stream& out) override {
        cooked_flags.push_back(desc.flags);
        return inner_.cook_triangle_mesh(desc, out);
    }
    bool cook_convex_mesh(const effect_kit::ConvexMeshDesc& desc, effect_kit::Stream& out) override {
        cooked_flags.push_back(desc.flags);
        return inner_.cook_convex_mesh(desc, out);
    }
    bool cook_fluid_hardware_triangles(float a, float b, float c, std::uint32_t d, const Vector3* points,
                                       std::uint32_t count, effect_kit::Stream& out) override {
        return inner_.cook_fluid_hardware_triangles(a, b, c, d, points, count, out);
    }

    // The flags of every cook, in order.
    std::vector<std::uint32_t> cooked_flags;
    // Fluid collision meshes handed to scenes.
    int fluid_meshes = 0;
    // The files the runtime was asked to dump its state to.
    std::vector<std::string> dumps;

private:
    class Scene;

    class Sdk final : public effect_kit::Sdk {
    public:
        Sdk(TestKit& kit, effect_kit::Sdk* wrapped) : inner(wrapped), kit_(kit) {}
        std::int32_t hardware_version() const override { return kit_.hardware ? 1 : 0; }
        void set_parameter(std::int32_t p, float v) override { inner->set_parameter(p, v); }
        float parameter(std::int32_t p) const override { return inner->parameter(p); }
        effect_kit::Scene* create_scene(const effect_kit::SceneDesc& desc) override;
        void release_scene(effect_kit::Scene* scene) override;
        effect_kit::TriangleMesh* create_triangle_mesh(effect_kit::Stream& s) override {
            return inner->create_triangle_mesh(s);
        }
        void release_triangle_mesh(effect_kit::TriangleMesh* m) override { inner->release_triangle_mesh(m); }
        effect_kit::ConvexMesh* create_convex_mesh(effect_kit::Stream& s) override {
            return inner->create_convex_mesh(s);
        }
        void release_convex_mesh(effect_kit::ConvexMesh* m) override { inner->release_convex_mesh(m); }
        // Noted, not written.
        bool core_dump(const char* file, bool) override {
            kit_.dumps.emplace_back(file);
            return true;
        }

        effect_kit::Sdk* inner;

    private:
        TestKit& kit_;
        // The runtime owns its scenes: they go with it.
        std::vector<std::unique_ptr<Scene>> scenes_;
    };

    // Forwards everything; fetch reports an error while the kit fails steps.
    class Scene final : public effect_kit::Scene {
    public:
        Scene(TestKit& kit, effect_kit::Scene* wrapped) : inner(wrapped), kit_(kit) {}
        effect_kit::Actor* create_actor(const effect_kit::ActorDesc& d) override { return inner->create_actor(d); }
        void release_actor(effect_kit::Actor* a) override { inner->release_actor(a); }
        std::uint32_t actor_count() const override { return inner->actor_count(); }
        void simulate(float s) override { inner->simulate(s); }
        void flush_stream() override { inner->flush_stream(); }
        bool fetch_results(std::uint32_t status, bool block, std::uint32_t* error) override {
            const bool done = inner->fetch_results(status, block, error);
            if (kit_.fail_steps && error != nullptr) *error = 1;
            return done;
        }
        void set_group_collision_flag(std::uint16_t a, std::uint16_t b, bool c) override {
            inner->set_group_collision_flag(a, b, c);
        }
        void set_actor_group_pair_flags(std::uint16_t a, std::uint16_t b, std::uint32_t f) override {
            inner->set_actor_group_pair_flags(a, b, f);
        }
        void set_user_contact_report(effect_kit::ContactReport* r) override { inner->set_user_contact_report(r); }
        bool create_fluid_hardware_triangle_mesh(effect_kit::Stream& s) override {
            ++kit_.fluid_meshes;
            return inner->create_fluid_hardware_triangle_mesh(s);
        }
        void set_gravity(const Vector3& g) override { inner->set_gravity(g); }
        effect_kit::Fluid* create_fluid(const effect_kit::FluidDesc& d) override { return inner->create_fluid(d); }
        void release_fluid(effect_kit::Fluid* f) override { inner->release_fluid(f); }
        std::uint16_t create_material(float a, float b, float c) override { return inner->create_material(a, b, c); }
        void release_material(std::uint16_t i) override { inner->release_material(i); }

        effect_kit::Scene* inner;

    private:
        TestKit& kit_;
    };

    effect_kit::Kit& inner_;
    effect_kit::Kit* replaced_;
};

inline effect_kit::Scene* TestKit::Sdk::create_scene(const effect_kit::SceneDesc& desc) {
    effect_kit::Scene* scene = inner->create_scene(desc);
    if (scene == nullptr) return nullptr;
    scenes_.push_back(std::make_unique<Scene>(kit_, scene));
    return scenes_.back().get();
}

inline void TestKit::Sdk::release_scene(effect_kit::Scene* scene) {
    inner->release_scene(static_cast<Scene*>(scene)->inner);
    std::erase_if(scenes_, [scene](const auto& held) { return held.get() == scene; });
}

// A grid of nx x ny vertices, `spacing` apart, drawn through a
// NormalManagingGP as a model: vertex (i, j) sits at origin + i * u + j * v
// with the colour byte weight(i, j) and texture coordinates (i, j) / (n - 1).
struct GridMesh {
    GridMesh(int nx, int ny, const Vector3& origin, const Vector3& u, const Vector3& v,
             const std::function<std::uint8_t(int, int)>& weight) {
        const VertexLayout layout = {{StreamFormat::float3, StreamUsage::position},
                                     {StreamFormat::color, StreamUsage::color0},
                                     {StreamFormat::float2, StreamUsage::texcoord0}};
        geometry.set_layout(static_cast<std::uint32_t>(nx * ny), layout);
        VertexStreams streams;
        view_geometry(streams, geometry);
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const auto k = static_cast<std::uint32_t>(j * nx + i);
                const Vector3 p = origin + u * static_cast<float>(i) + v * static_cast<float>(j);
                std::memcpy(streams.find(StreamUsage::position).element(k), &p, sizeof p);
                const std::uint32_t colour = 0xff000000u | weight(i, j);
                std::memcpy(streams.find(StreamUsage::color0).element(k), &colour, 4);
                const float uv[2] = {static_cast<float>(i) / static_cast<float>(nx - 1),
                                     static_cast<float>(j) / static_cast<float>(ny - 1)};
                std::memcpy(streams.find(StreamUsage::texcoord0).element(k), uv, 8);
                topology.smoothing_flags.push_back(static_cast<std::uint8_t>(k));
            }
        }
        for (int j = 0; j + 1 < ny; ++j) {
            for (int i = 0; i + 1 < nx; ++i) {
                const auto a = static_cast<std::uint16_t>(j * nx + i);
                const auto b = static_cast<std::uint16_t>(a + 1);
                const auto c = static_cast<std::uint16_t>(a + nx);
                const auto d = static_cast<std::uint16_t>(c + 1);
                topology.indices.insert(topology.indices.end(), {a, b, d, a, d, c});
            }
        }
        topology.primitive_kind = 3;
        topology.index_count = static_cast<std::int32_t>(topology.indices.size());
        model.set_name(script::idstring("grid"));
        IndexedRenderAtom atom;
        atom.geometry = {&producer};
        atom.indices = &indices;
        atom.primitive_count = topology.index_count / 3;
        atom.vertex_count = nx * ny;
        model.set_render_groups({atom}, {nullptr});
        BoundingVolume volume;
        volume.radius = 1000.0f;
        volume.flags = BoundingVolume::sphere_valid;
        model.set_bounding_volume(volume);
        model.update_world_transform();
    }

    Geometry geometry;
    Topology topology;
    TopologyIP indices{&topology};
    NormalManagingGP producer{&geometry, &topology};
    Model model;
};

}  // namespace kvr::test

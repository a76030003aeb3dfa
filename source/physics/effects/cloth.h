// Cloth: one model of a scene model turned into a soft, wind-blown mesh
// (curtains, flags, banners) on the Verlet particle simulator.
//
// Each model vertex is a particle, each edge (i0-i1, i0-i2) of each
// triangle a distance constraint; the low byte of a vertex's colour over
// 255 is its mass, and 0 pins it. The cloth takes the place of the model's
// first render group's producer with its own (storage kind 1), which writes
// the simulated positions with fresh normals and texture-space vectors at
// every draw; the scene model draws the cloth in the model's place. It is
// simulated only while drawn: a hidden or frustum-culled cloth keeps its
// shape. Purely visual: it touches no rigid body.
//
// The cloth copies what it reads of the model's rest-shape vertices (through
// the render device's geometry accessor) when it is made. create answers
// null, and leaves the model alone, when there is no device or the model's
// first group gives no positions or triangles. The scene model owns the
// cloth; the model's first group keeps the cloth's producer for the rest
// of the model's life, so both go together.
//
// Main thread only; nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/effects/verlet_particle_simulator.h"
#include "render/geometry_producer.h"
#include "scene/renderable_object_3d.h"
#include "utility/text/idstring.h"

namespace kvr {

class Model;

struct ClothDescription {
    script::idstring model;
    Vector3 gravity{0.0f, 0.0f, -982.0f};
    Vector3 wind;
    float stiffness = 1.0f;
};

// What scripts see: a renderable scene object without members of its own.
class ClothInterface : public RenderableObject3D {};

class Cloth final : public ClothInterface {
public:
    static std::unique_ptr<Cloth> create(Model& model, const ClothDescription& description);
    ~Cloth() override;

    // Simulates, then draws the model through the cloth's producer.
    void render(RenderDevice* device) override;

    const VerletParticleSimulator& simulator() const { return simulator_; }
    VerletParticleSimulator& simulator() { return simulator_; }
    const std::vector<Vector3>& normals() const { return normals_; }
    Model& model() const { return *model_; }
    GeometryProducer& producer() { return geometry_; }

    // The producer: position, normal, texcoord0, binormal, tangent.
    class Geometry final : public GeometryProducer {
    public:
        explicit Geometry(Cloth& cloth) : cloth_(cloth) {}
        std::int32_t storage_kind() const override { return 1; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        Cloth& cloth_;
    };

private:
    Cloth(Model& model, const ClothDescription& description);
    // Normals, binormals and tangents of the current shape into `written_`.
    void compute_vertices();

    VerletParticleSimulator simulator_;
    Geometry geometry_;
    std::vector<Vector3> normals_;
    // Copies of the rest shape: group bytes, texture coordinates, triangles.
    std::vector<std::uint8_t> normal_groups_;
    std::vector<float> uvs_;
    std::vector<std::uint16_t> indices_;
    Model* model_;
    Vector3 wind_;
    // 14 floats a vertex, written at each vertex write.
    std::vector<float> written_;
    std::vector<Vector3> tangents_;
    std::vector<Vector3> binormals_;
};

}  // namespace kvr

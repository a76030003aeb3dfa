// A decal built into a model of its own: for appearances with an effect,
// the decal's clipped triangles become one static render atom of a Model
// placed under the decal's attach object, over which an effect surface can
// emit. The builder measures the triangles' area, which scales the
// effect's spawn rate against the appearance's nominal area.
//
// Positions stay in the frame the projector produced them in (the attach
// object's); the model's place in the scene supplies the transform. The
// builder owns the model it builds, and its producers, which the model's
// atom names. Indices are plain 16-bit sequential numbers, so a builder
// takes at most 21,845 triangles; later ones are dropped. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/surfaces/decal_projector.h"

namespace kvr {

class DecalProducer;
class Model;

class DecalModelBuilder final : public Collector<TexturedTriangle> {
public:
    static constexpr std::int32_t max_triangles = 65535 / 3;

    DecalModelBuilder(const DecalProducer& producer, std::uint32_t color);
    DecalModelBuilder(const DecalModelBuilder&) = delete;
    DecalModelBuilder& operator=(const DecalModelBuilder&) = delete;
    ~DecalModelBuilder() override;

    void collect(TexturedTriangle triangle) override;
    // Builds the model once; later calls answer the same model.
    Model* build();

    Model* model() const { return model_.get(); }
    std::int32_t triangle_count() const { return static_cast<std::int32_t>(triangles_.size()); }
    float area() const { return area_; }
    const DecalBox& box() const { return box_; }

    // Position, colour, u v w, normal: 40 bytes a vertex, three a triangle.
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) const;
    void write_vertices(void* destination, std::int32_t count) const;

private:
    class Geometry;
    class Indices;
    class Parameters;

    const DecalProducer& producer_;
    std::uint32_t color_;
    std::vector<TexturedTriangle> triangles_;
    DecalBox box_;
    float area_ = 0.0f;
    std::unique_ptr<Geometry> geometry_;
    std::unique_ptr<Indices> indices_;
    std::unique_ptr<Parameters> parameters_;
    std::unique_ptr<Model> model_;
};

}  // namespace kvr

// Merge patches: a model of a scene model laid onto whatever lies beneath
// it (a road strip, a puddle, ground cover on uneven terrain).
//
// The model's first render group's producer (a NormalManagingGP or a
// TextureSpaceGP) is replaced, in every render group, by a wrapper copy of
// it that reads a GeometryRaycaster in place of the source geometry. Each
// time the wrapper writes its static buffer (the device's upload, and any
// refill) the raycaster casts a ray per vertex through the physics world
// along the trace direction, from traceback_distance behind the vertex to
// traceforward_distance beyond that, and moves the vertex to the hit lifted
// by floating_height against the direction. The low byte of the vertex
// colour over 255 blends back to the authored position: 255 keeps it, 0
// takes the traced point; a vertex whose ray hits nothing keeps it too.
// Without a physics world every ray misses.
//
// create throws ErrorWithCStack "[MergePatch] Trying to hook unsupported
// geometry producer." for a producer of another class, and leaves the model
// as it was. The scene model owns the patch; the model's groups keep the
// wrapper, so both go together. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/model/geometry.h"
#include "utility/math/math_types.h"
#include "utility/objects/persistent_object.h"
#include "utility/text/idstring.h"

namespace kvr {

class GeometryProducer;
class Model;
class Topology;

struct MergePatchDescription {
    script::idstring object;
    float traceback_distance = 1000.0f;
    float traceforward_distance = 1000.0f;
    float floating_height = 20.0f;
};

// The source geometry with its positions traced: the same layout, count
// and streams, the position stream replaced.
class GeometryRaycaster final : public Geometry {
public:
    GeometryRaycaster(const Model& model, const Geometry& source, const MergePatchDescription& description,
                      const Vector3& direction);

    // Copies the source and traces every position of weight below 1.
    void update();

    const Geometry& source() const { return source_; }
    const Vector3& ray_direction() const { return ray_direction_; }

private:
    MergePatchDescription description_;
    const Geometry& source_;
    const Model& model_;
    Vector3 ray_direction_;
    std::int32_t position_channel_ = -1;
    std::int32_t colour_channel_ = -1;
};

class MergePatchInterface : public PersistentObject {};

class MergePatch final : public MergePatchInterface {
public:
    // The direction is the scene model's rotation applied to (0, 0, -1).
    static std::unique_ptr<MergePatch> create(Model& model, const Vector3& direction,
                                              const MergePatchDescription& description);
    ~MergePatch() override;

    GeometryRaycaster& raycaster() const { return *raycaster_; }
    GeometryProducer& wrapper() const { return *wrapper_; }
    const MergePatchDescription& description() const { return description_; }

private:
    MergePatch(Model& model, const MergePatchDescription& description);

    Model* model_;
    MergePatchDescription description_;
    std::unique_ptr<GeometryRaycaster> raycaster_;
    std::unique_ptr<GeometryProducer> wrapper_;
};

}  // namespace kvr

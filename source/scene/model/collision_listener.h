// Collision listeners of scene models: the makers of one listener per
// built scene model that a definition keeps, one per `point_detector`
// child of a `collision_detection` element.
//
// A PointSweepFactory holds the index of the body that carries the points
// (in the definition's body descriptions) and the detector's parameters:
// `name`, `velocity_threshold` (0 when absent) and the points, in the
// body's space: the `point` attribute alone when present, else the `point`
// of each `pd_point` child in order; a point is read as "%f%f%f" and a
// missing component is 0.
//
// create makes a PointSweepDetector (physics/point_sweep_detector.h) on the
// built model's body. Main thread only.
//
// Failures: the constructor throws kvr::ErrorWithCStack
// "[SceneModelLoader:PointSweep]Cant find body \"<body>\"" when `body` is
// absent, "@world" or names no body of the set.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "physics/point_sweep_detector.h"

namespace kvr {

class BodyDescriptionSet;
class Physic;
class XMLNode;

class SceneModelCollisionListener {
public:
    class Factory;
    class PointSweepFactory;
};

class SceneModelCollisionListener::Factory {
public:
    virtual ~Factory() = default;
    // The listener for a built scene model, given its bodies in the order
    // of the definition's body descriptions; the caller owns it. Null when
    // there is nothing to make.
    virtual CollisionDetector* create(std::span<Physic* const> bodies) const = 0;
};

class SceneModelCollisionListener::PointSweepFactory : public SceneModelCollisionListener::Factory {
public:
    PointSweepFactory(const XMLNode& element, const BodyDescriptionSet& bodies);

    // Null when the model has no body at the index.
    CollisionDetector* create(std::span<Physic* const> bodies) const override;

    std::int32_t body_index() const { return body_index_; }
    const PointSweepDefinition& parameters() const { return parameters_; }

private:
    std::int32_t body_index_ = 0;
    PointSweepDefinition parameters_;
};

}  // namespace kvr

// Swept-point collision detection: a few points fixed on a body, each swept
// from where it was at the previous update to where it is now; a sweep that
// strikes the physics world while the point moves faster than a threshold
// is a hit.
//
// The scene model makes one PointSweepDetector per "point_detector" element
// and instance, and updates them once per unit update. An update records at
// most one hit: that of the first point, in definition order, whose fast
// enough sweep struck something. The first update only records the body's
// pose; an update at the same game time as the previous one records
// nothing and keeps the older pose. A point that moved no more than 0.1
// units along every axis is not swept.
//
// Sweeps are rays through the current physics world that strike objects of
// the "body" ray type, never the detector's own body. The kit's broadphase
// already limits a ray to the objects along it, so no box phantom is kept.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Body;
class Physic;
class XMLNode;

struct PointSweepDefinition {
    // Reads a "point_detector" element: "name", "velocity_threshold", and
    // the "point" attribute, or else a "pd_point" child's "point" per point.
    void read(const XMLNode& node);

    std::vector<Vector3> points;  // the body's local frame
    std::string name;
    float velocity_threshold = 0.0f;  // units per second
};

struct PointSweepHit {
    Vector3 position;
    Vector3 normal;
    Vector3 velocity;  // units per second
    Physic* body = nullptr;
    // The body struck; null for a phantom or an object of no body.
    Physic* hit_body = nullptr;
};

class CollisionDetector {
public:
    explicit CollisionDetector(const std::string& name) : name_(name), name_id_(name) {}
    virtual ~CollisionDetector() = default;
    virtual void update() = 0;
    virtual const std::vector<PointSweepHit>& hits() const = 0;

    const std::string& name() const { return name_; }
    script::idstring name_id() const { return name_id_; }

private:
    std::string name_;
    script::idstring name_id_;
};

class PointSweepDetector final : public CollisionDetector {
public:
    // The body is not owned and must outlive the detector.
    PointSweepDetector(const PointSweepDefinition& definition, Physic& body);

    void update() override;
    const std::vector<PointSweepHit>& hits() const override { return hits_; }

private:
    std::vector<PointSweepHit> hits_;
    std::vector<Vector3> points_;
    Physic& body_;
    Matrix4 previous_transform_;
    bool initialised_ = false;
    float previous_time_ = 0.0f;
    float velocity_threshold_;
};

}  // namespace kvr

// The records of the decal definition file: decal types with their looks,
// and surface materials that choose a decal type for what hit them.
//
// A "decal_type" element makes a DecalType: one producer (every live decal
// of the type, decal_producer.h), its textures, an optional alpha level
// stream, and one or more variations, each a projector and an appearance.
// The element's own attributes are the defaults of its "variation" (or
// "dt_variation") children; without children the element itself is the one
// variation. The alpha attributes fall back to the parent element, so on
// the file's root they are defaults for every type.
//
// A "material" element makes a DecalMaterial: for each effect name (what
// hit the surface) a list of rules, each naming a decal type and a redirect
// for the caller, filtered by the angle of incidence and the surface
// normal's z.
//
// The manager (decal_manager.h) owns the records. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/surfaces/alpha_level_producer.h"
#include "render/surfaces/decal_producer.h"
#include "render/surfaces/decal_projector.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class ImageProducer;
class Texture;
class XMLNode;

struct DecalVariation {
    // The projector's attributes, then the appearance's, then the alpha
    // attributes (each from the element, else from `parent` when given).
    void load(const XMLNode& element, const XMLNode* parent);

    DecalAppearance appearance;
    DecalProjector projector;
    bool alpha_level = false;
    float alpha_start = 0.0f;
    float alpha_fadein = 0.0f;
    float alpha_threshold = 0.0f;
};

struct DecalRule {
    // Starts from the defaults: no decal, no redirect, any angle, any normal.
    void load(const XMLNode& element);

    script::idstring decal_type;
    script::idstring redirect;
    float min_angle = -1000.0f;
    float max_angle = 1000.0f;
    float normal_min_z = -1000.0f;
    float normal_max_z = 1000.0f;
};

class DecalMaterial {
public:
    void load(const XMLNode& element);

    // The rules of the effect that the hit passes: incidence angle
    // 90 - acos(-(normal . direction)) degrees (90 head-on) and normal z,
    // both bounds inclusive. A zero normal filters nothing. The answer is
    // one vector reused by every call.
    const std::vector<DecalRule>& matching_rules(script::idstring effect, const Vector3& direction,
                                                 const Vector3& normal);

    script::idstring name;
    std::map<script::idstring, std::vector<DecalRule>> rules;

private:
    std::vector<DecalRule> matched_;
};

class DecalType {
public:
    // Hands a decal's surface triangles near a box to a collector (the
    // projector).
    class TriangleProducer {
    public:
        virtual ~TriangleProducer() = default;
        virtual void produce(const DecalBox& box, Collector<decal_producer::Triangle>& collector) = 0;
    };

    DecalType();
    DecalType(const DecalType&) = delete;
    DecalType& operator=(const DecalType&) = delete;
    ~DecalType();

    // Reads a "decal_type" element; `root` is the file's root element (the
    // alpha defaults). Raises `max_size` of the type's name to its largest
    // size_max component.
    void load(const XMLNode& element, const XMLNode* root, std::map<script::idstring, float>& max_size);

    // Places one decal of a random variation through the surface's
    // triangles; answers the projector's nearest distance (3.4028235e38
    // when no triangle came near). A decal refused by min_distance or by
    // must_fit is dropped but its distance still counts (decal_manager.cpp).
    float project(Object3D* attach, const Vector3& position, const Vector3& direction, const Vector3& tangent,
                  const Vector3& normal, TriangleProducer& triangles);

    std::unique_ptr<DecalProducer> producer;
    std::unique_ptr<AlphaLevelProducer> alpha_level_producer;
    std::vector<DecalVariation> variations;
    script::idstring name;
    script::idstring unit;
    std::vector<std::unique_ptr<ImageProducer>> owned_images;
    std::vector<std::unique_ptr<Texture>> owned_textures;
    // Definition order: types are stepped and drawn in it.
    std::int32_t index;
    // Called as the type goes, so that nobody keeps stepping it.
    std::function<void(DecalType&)> on_destroy;
};

}  // namespace kvr

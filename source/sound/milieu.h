// Echo zones: points of a level, each naming a reverb environment and the
// echo that sounds get there. Once per device update (with a listener) the
// milieu finds the point nearest to the listener, glides its current echo
// values towards that point's (or the default's, outside every zone's
// range) and cross-fades the reverb when the zone's environment changes.
//
// Points come from an XML file ("point" elements) or one by one from
// scripts, then build a tree for the nearest-point search: a leaf splits
// into 27 thirds once it holds more than 40 points (down to a smallest box,
// below which a leaf keeps any number, so that coincident points end).
//
// The milieu belongs to the device and reads its environment set; it owns
// its tree and the script builder. An unreadable file leaves the tree as it
// was; script points whose environment is not listed are dropped. Main
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace openal {

using kvr::script::idstring;

class EnvironmentSet;

struct MilieuPoint {
    kvr::Vector3 position;
    float echo_distance = 500.0f;
    idstring environment;
    kvr::Vector3 echo_direction;
    float echo_gain = 1.0f;
    float range = 1000.0f;
};

struct MilieuBuilder {
    void add(const MilieuPoint& point);

    std::vector<MilieuPoint> points;
    kvr::Vector3 min;
    kvr::Vector3 max;
};

struct MilieuNode {
    std::vector<std::unique_ptr<MilieuNode>> children;
    kvr::Vector3 min;
    kvr::Vector3 max;
    std::vector<MilieuPoint> points;
};

class Milieu {
public:
    static constexpr std::size_t leaf_capacity = 40;

    Milieu();

    // False when the file cannot be read (nothing changes then).
    bool load(const std::string& file);
    void clear() { tree.reset(); }
    // Script arguments: position, environment, then optionally echo
    // distance, range, echo direction and echo gain. Wrong types throw the
    // script's type error.
    void add_point(const kvr::script::ArgumentList& values);
    void build();
    void set_default_environment(idstring name);
    // The per-frame step at the listener; nothing without a tree.
    void update(const kvr::Vector3& listener);
    // The nearest point of the tree; null without one.
    const MilieuPoint* nearest(const kvr::Vector3& at) const;

    static std::unique_ptr<MilieuNode> build_tree(const MilieuBuilder& builder);

    std::unique_ptr<MilieuBuilder> builder;
    std::unique_ptr<MilieuNode> tree;
    MilieuPoint current;
    std::string path;
    MilieuPoint fallback;
    float blend = 0.0f;
    // The device's set (not owned), given once the device made it; without
    // one no environment is listed.
    EnvironmentSet* environments = nullptr;

private:
    // The point with the environment's echo values, when it is listed.
    bool from_environment(MilieuPoint& point, idstring name) const;
};

}  // namespace openal

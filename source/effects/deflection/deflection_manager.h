// The global script library "Deflection": scripts add, move, retune and
// remove the deflectors of the global store (deflector.h), which acts on
// every deflected particle system. The effects subsystem offers it, updates
// the store once per running frame and empties it at every level load; the
// console command "deflection" switches its debug drawing.
//
// `add` takes a list: the shape name ("sphere", "plane", "disk",
// "directional_ray", "radial_ray", "twist_ray"; any other name pushes
// everywhere along (0, 0, 1)), a position (a Vector3, or a scene object the
// deflector then follows), the shape's values (plane: normal; disk: normal
// and radius; rays: the end point), then options: "g_distance" n,
// "max_g" n, "constant" / "linear" / "quadratic", "sustain" n, "decay" n,
// "invert"; other strings are skipped. A value of the wrong kind, or an
// option missing its value, throws script::TSError ("Unexpected type in
// variant call.") and adds nothing. Members given an id not in use do
// nothing. Made on first use; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/objects/singleton.h"

namespace kvr {

class DeflectionManager : public AutoCreatedSingleton<DeflectionManager>, public Class<DeflectionManager> {
public:
    static constexpr std::uint32_t class_id = 0x2a46f84d;
    static constexpr std::string_view script_name = "DeflectionManager";
    static void register_members(script::MemberSet& set);  // deflection_manager_members.cpp

    static constexpr std::string_view console_name = "deflection";
    static constexpr std::string_view console_description = "Controls the deflectoin system.";
    static constexpr std::string_view console_usage =
        "deflection debug [particles|global|internal|sampled|influences|all] [true|false|toggle]";

    struct DebugFlags {
        bool particles = false;
        bool global = false;
        bool internal = false;
        bool sampled = false;
        bool influences = false;
    };

    DeflectionManager() = default;
    DeflectionManager(const DeflectionManager&) = delete;
    DeflectionManager& operator=(const DeflectionManager&) = delete;

    static DebugFlags& debug_flags() { return instance().debug; }

    // The global store's update and clear.
    void update(float dt);
    void clear();

    // Script members.
    std::int32_t add(const script::ArgumentList& arguments);
    void remove(std::int32_t id);
    void set_g_distance(std::int32_t id, float value);
    void set_max_g(std::int32_t id, float value);
    void set_position(std::int32_t id, const Vector3& position);

    // The words after "deflection": "debug [flag|all] [true|false|toggle]".
    // Answers nothing when it did what was asked; words it refuses (none,
    // another first word, an unknown flag) change nothing and are answered
    // with the usage; a mode other than the three clears the flags, and says
    // so.
    std::string console_command(const std::vector<std::string>& words);

    DebugFlags debug;
};

}  // namespace kvr

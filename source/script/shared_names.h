// The shared name constants: names that many subsystems compare (XML
// elements and attributes, script members, sound parameters), interned once
// for the whole program.
//
// shared_names() interns all of them, in the order of the list below, on
// its first call (from any static initialiser too) and answers the same
// table ever after: shared_names().position == interned<"position">(). Names
// only one source file compares stay that file's own (interned<"...">()).
// Identifiers are the names, with a trailing '_' where the name is a C++
// keyword (default_, template_). Names are case-sensitive ("Sprite",
// "Halo").
//
// Never destroyed; after the first call any thread may read it.
#pragma once

#include <cstddef>

#include "script/interned_name.h"
#include "utility/text/idstring.h"

namespace kvr::script {

// X(identifier, "text"), in interning order.
#define TORVAN_SHARED_NAMES(X)                \
    X(a, "a")                                 \
    X(b, "b")                                 \
    X(h, "h")                                 \
    X(n, "n")                                 \
    X(t, "t")                                 \
    X(v, "v")                                 \
    X(w, "w")                                 \
    X(x, "x")                                 \
    X(y, "y")                                 \
    X(z, "z")                                 \
    X(type, "type")                           \
    X(file, "file")                           \
    X(layer, "layer")                         \
    X(value, "value")                         \
    X(path, "path")                           \
    X(default_, "default")                    \
    X(Sprite, "Sprite")                       \
    X(ambient, "ambient")                     \
    X(unit, "unit")                           \
    X(src, "src")                             \
    X(state, "state")                         \
    X(size, "size")                           \
    X(Halo, "Halo")                           \
    X(pass, "pass")                           \
    X(shaders, "shaders")                     \
    X(channel, "channel")                     \
    X(name, "name")                           \
    X(object, "object")                       \
    X(time, "time")                           \
    X(material, "material")                   \
    X(density, "density")                     \
    X(key, "key")                             \
    X(soundbank, "soundbank")                 \
    X(tilt, "tilt")                           \
    X(spin, "spin")                           \
    X(map, "map")                             \
    X(roll, "roll")                           \
    X(stream, "stream")                       \
    X(method, "method")                       \
    X(decay, "decay")                         \
    X(room, "room")                           \
    X(reverb, "reverb")                       \
    X(wavebank, "wavebank")                   \
    X(template_, "template")                  \
    X(room_hf, "room_hf")                     \
    X(environment, "environment")             \
    X(reflections, "reflections")             \
    X(texture, "texture")                     \
    X(reverb_delay, "reverb_delay")           \
    X(reflections_delay, "reflections_delay") \
    X(effect, "effect")                       \
    X(color, "color")                         \
    X(height, "height")                       \
    X(render_template, "render_template")     \
    X(at, "at")                               \
    X(left, "left")                           \
    X(blend, "blend")                         \
    X(mass, "mass")                           \
    X(up, "up")                               \
    X(shadow_caster, "shadow_caster")         \
    X(right, "right")                         \
    X(max_angle, "max_angle")                 \
    X(rotation, "rotation")                   \
    X(model, "model")                         \
    X(camera, "camera")                       \
    X(alpha, "alpha")                         \
    X(width, "width")                         \
    X(target, "target")                       \
    X(radius, "radius")                       \
    X(repeat, "repeat")                       \
    X(sustain, "sustain")                     \
    X(button, "button")                       \
    X(start, "start")                         \
    X(materials, "materials")                 \
    X(position, "position")                   \
    X(dir, "dir")                             \
    X(body, "body")                           \
    X(weight, "weight")                       \
    X(align, "align")                         \
    X(speed, "speed")                         \
    X(min_angle, "min_angle")                 \
    X(post_processor, "post_processor")       \
    X(id, "id")                               \
    X(hidden, "hidden")                       \
    X(gravity, "gravity")                     \
    X(velocity, "velocity")                   \
    X(release, "release")                     \
    X(offset, "offset")                       \
    X(normal, "normal")                       \
    X(friction, "friction")                   \
    X(update, "update")                       \
    X(pivot, "pivot")                         \
    X(limited_hinge, "limited_hinge")         \
    X(world, "world")                         \
    X(scale, "scale")                         \
    X(to, "to")                               \
    X(script, "script")                       \
    X(collidable_group, "collidable_group")   \
    X(video, "video")                         \
    X(direction, "direction")                 \
    X(text, "text")                           \
    X(state_machine, "state_machine")         \
    X(class_name, "class_name")               \
    X(controller, "controller")               \
    X(amplitude, "amplitude")                 \
    X(block, "block")                         \
    X(source, "source")                       \
    X(top, "top")                             \
    X(sound, "sound")                         \
    X(paused_update, "paused_update")         \
    X(down, "down")                           \
    X(effect_surface, "effect_surface")       \
    X(enter, "enter")                         \
    X(callback, "callback")                   \
    X(fixed, "fixed")                         \
    X(rendertemplate, "rendertemplate")       \
    X(cue, "cue")                             \
    X(over, "over")                           \
    X(sp_animator, "sp_animator")             \
    X(spawn_rate, "spawn_rate")

struct SharedNames {
#define TORVAN_SHARED_NAME_FIELD(identifier, text) idstring identifier;
    TORVAN_SHARED_NAMES(TORVAN_SHARED_NAME_FIELD)
#undef TORVAN_SHARED_NAME_FIELD
};

#define TORVAN_SHARED_NAME_ONE(identifier, text) +1
inline constexpr std::size_t shared_name_count = 0 TORVAN_SHARED_NAMES(TORVAN_SHARED_NAME_ONE);
#undef TORVAN_SHARED_NAME_ONE
static_assert(shared_name_count == 120);

const SharedNames& shared_names();

}  // namespace kvr::script

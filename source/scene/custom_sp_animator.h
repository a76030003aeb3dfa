// Animated shader parameters: a CustomSP whose named values come from
// controllers played on the animator's own clock.
//
// Each variable is one channel of the animator's Animatable part; its name
// is the shader parameter's name and its kind what value_kind answers (0
// float, 1 Vector3, 2 rotation as a matrix, 8 a name it does not hold).
// Channel 0 is always "time", the clock's time. A variable comes from an
// `sp_animator` element (constant or keyed float and Vector3 controllers),
// from a script binding a name to another object's animated parameter
// (position, rotation, light colour, multiplier and attenuation end, camera
// field of view, far, near and target distance, or a light's final colour
// read live), and "time". Defining a name again gives it a new channel; the
// old one stays, owned but unreachable.
//
// The clock starts as a copy of the default "game" clock (time = game
// time), so a router shows the wrapped controller at the animator's time,
// not at its object's. Scripts see "<CustomSPAnimator>" with time, play,
// pause, stop, is_playing and set_variable (custom_sp_animator_members.cpp).
//
// Scenes read `sp_animator` elements (a child of `load_scene`) into the
// table of named animators, sp_animators(), which a level's unloading
// empties; an `object` element's `sp_animator` attribute adds the named one
// to that model's parameter sources (see attach). The class is registered
// for archives.
//
// Ownership: the animator owns the controllers it made (each with a use
// count) and deletes them with itself; routed and listened-to objects are
// not owned and must outlive it. Users of its values (a model that lists
// it among its sources) hold an Attachment, which takes the animator out of
// the user once, when either goes first. The value queries write three holders
// shared by every animator and answer references to them; a name that is
// not held evaluates nothing and answers the holder as it was. Main thread
// only. Reading XML reports nothing: a rejected element leaves no animator.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "animation/animatable.h"
#include "animation/animation_clock.h"
#include "render/custom_sp.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {

class Controller;
class Light;
class XMLNode;

class CustomSPAnimator : public Class<CustomSPAnimator, Animatable, CustomSP, script::LibraryHelper> {
public:
    using idstring = script::idstring;
    static constexpr std::uint32_t class_id = 0x43ee4201;
    static constexpr std::string_view script_name = "CustomSPAnimator";
    static void register_members(script::MemberSet& set);

    class TimeController;
    class FloatRouterController;
    class Vector3RouterController;
    class RotationRouterController;
    class LightColourListener;

    // A user of the animator's values. Releasing the last handle detaches
    // it from a live animator; an animator that goes first detaches every
    // user still held, and releasing the handle then does nothing.
    class Attachment {
    public:
        explicit Attachment(std::function<void()> detach) : detach_(std::move(detach)) {}
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;
        ~Attachment() { detach(); }
        void detach() {
            if (auto run = std::exchange(detach_, nullptr)) run();
        }

    private:
        std::function<void()> detach_;
    };

    // What a bindable parameter text names.
    struct ObjectParameter {
        std::int32_t kind;  // 0 float, 1 Vector3, 2 rotation, 3 a light's final colour
        int channel;
    };
    // The ten parameter texts scripts bind to ("Object3D::POSITION_PARAM", ...).
    static const std::map<std::string, ObjectParameter, std::less<>>& object_parameters();
    // The twelve controller type texts of `variable` elements, with their ids.
    static const std::map<std::string, std::uint32_t, std::less<>>& controller_types();

    CustomSPAnimator();
    ~CustomSPAnimator() override;
    CustomSPAnimator(const CustomSPAnimator&) = delete;
    CustomSPAnimator& operator=(const CustomSPAnimator&) = delete;

    // Speed, play and the `variable` children; false rejects the element
    // (a `texture` child, or a `variable` of an unknown type).
    bool parse(const XMLNode& element);
    // One `variable`; skipped (true) without name or type or for the seven
    // types that make no variable; false for a type text that is unknown.
    bool parse_variable(const XMLNode& element);
    // A variable that follows the target's animated parameter (the
    // controller it holds now) or, for "Light::FINAL_COLOR", the light's
    // final colour. Nothing for an unknown text, a missing target, an empty
    // channel, a controller of another value kind or a target that is not
    // a light.
    void bind_variable(idstring name, std::string_view parameter, Animatable* target);
    // Enters or re-points the name; always true.
    bool add_variable(idstring name, std::int32_t kind, int channel);

    // CustomSP
    float float_value(idstring name) override;
    const Vector3& vector_value(idstring name) override;
    const Matrix4& matrix_value(idstring name) override;
    std::int32_t value_kind(idstring name) override;

    // Copies the channels and the variables; the clone pass then swaps the
    // channel controllers for their clones.
    Clonable* clone() const override;
    // Archives hold the name and an Animatable record without channels: the
    // channels' controllers are the animator's own, which only its
    // description makes. Loading skips any channels a record lists.
    void save(Archive& archive, ReferenceMap& references) const override;
    void load(Archive& archive, ReferenceMap& references) override;

    // `detach` takes the animator out of the user; it runs at most once.
    [[nodiscard]] std::shared_ptr<Attachment> attach(std::function<void()> detach);

    AnimationClock& animation_clock() { return clock_; }
    std::size_t owned_controller_count() const { return owned_.size(); }

    // Script members.
    float time() const { return clock_.time(); }
    void set_time(float time);
    void play(float speed);
    void pause();
    void stop();
    bool is_playing() const { return !clock_.paused && !clock_.at_end(); }
    // (name, parameter text, scene object) binds; (name, value) sets a
    // constant float or Vector3 variable; anything else does nothing.
    void set_variable(const script::ArgumentList& arguments);

private:
    struct Variable {
        std::int32_t kind;
        int channel;
    };

    // Puts the controller in a new channel, names it and owns it.
    void append_variable(idstring name, std::int32_t kind, Controller* controller);

    std::vector<std::pair<Controller*, std::int32_t>> owned_;
    std::vector<std::weak_ptr<Attachment>> attachments_;
    std::map<idstring, Variable> variables_;
    AnimationClock clock_;
    float speed_ = 1.0f;
};

// Reads one `sp_animator` element into the table: nothing without a `name`
// or when the element is rejected; a name loaded again replaces (and
// destroys) the earlier animator.
void load_sp_animator(const XMLNode& element, std::map<script::idstring, std::unique_ptr<CustomSPAnimator>>& table);

// The animators that scenes loaded, by name.
std::map<script::idstring, std::unique_ptr<CustomSPAnimator>>& sp_animators();

}  // namespace kvr

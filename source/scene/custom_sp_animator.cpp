#include "scene/custom_sp_animator.h"

#include <array>
#include <ostream>

#include "animation/rotation_controllers.h"
#include "animation/step_bezier_controllers.h"
#include "animation/value_controllers.h"
#include "scene/light.h"
#include "scene/object_3d.h"
#include "script/checked.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "script/string_class.h"
#include "script/vector_classes.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace kvr {

namespace {

constexpr std::int32_t kind_float = custom_kind::float_value;
constexpr std::int32_t kind_vector = custom_kind::vector;
constexpr std::int32_t kind_rotation = custom_kind::matrix;
constexpr std::int32_t kind_light_colour = 3;

constexpr std::uint32_t const_float_type = 0x2060697e;
constexpr std::uint32_t step_float_type = 0x6da951b2;
constexpr std::uint32_t linear_float_type = 0x76bf5b66;
constexpr std::uint32_t const_vector3_type = 0x5b0168d0;
constexpr std::uint32_t linear_vector3_type = 0x26a5128c;
static_assert(const_float_type == ConstFloatController::class_id);
static_assert(step_float_type == StepFloatController::class_id);
static_assert(linear_float_type == LinearFloatController::class_id);
static_assert(const_vector3_type == ConstVector3Controller::class_id);
static_assert(linear_vector3_type == LinearVector3Controller::class_id);

// The holders every animator answers through.
float shared_float = 0.0f;
Vector3 shared_vector;
Matrix4 shared_matrix;

// The reference was added to the run, so the mapping holds it.
template <class T>
void patch(CloneMapping& mapping, T*& reference) {
    reference = mapping.map_reference(reference);
}

bool cycling(const XMLNode& element) {
    bool on = true;
    element.read_bool(on, interned<"cycling">());
    return on;
}

template <class Keyed, class Read>
Controller* keyed(const XMLNode& element, Read read_value) {
    auto* controller = new Keyed;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& key = **it;
        if (key.name_id() != interned<"key">()) continue;
        float time = 0.0f;
        typename Keyed::value_type value{};
        if (!key.read_float(time, interned<"t">()) || !read_value(key, value)) continue;
        controller->keys().set_key(time, value);
    }
    controller->keys().set_cycle(cycling(element));
    return controller;
}

bool read_key_number(const XMLNode& node, float& out) { return node.read_float(out, interned<"value">()); }
bool read_vector(const XMLNode& node, Vector3& out) { return node.read_vector3(out, interned<"value">()); }

}  // namespace

// ---- the nested controllers ------------------------------------------------

class CustomSPAnimator::TimeController : public FloatController {
public:
    explicit TimeController(CustomSPAnimator* animator) : animator_(animator) {}
    void evaluate(const float& /*time*/, float* out) const override { *out = animator_->time(); }
    void add_clone_dependencies(CloneSet& set) override { set.add(animator_); }
    Clonable* clone() const override { return new TimeController(*this); }
    void patch_references(CloneMapping& mapping) override { patch(mapping, animator_); }
    std::ostream& write_text(std::ostream& out) const override { return out << "TimeController"; }
    int memory_size() const override { return static_cast<int>(sizeof(*this)); }

private:
    CustomSPAnimator* animator_;
};

// The wrapped controller belongs to the target's owner (its archive), which
// a script may unload while the animator stays: the target is held checked,
// and once it went the router gives nothing.
template <class Base, class Wrapped>
class RouterController : public Base {
public:
    using T = typename Base::value_type;
    // A target that is no scene object is taken to outlive the animator.
    RouterController(Wrapped* wrapped, Object3D* target)
        : wrapped_(wrapped), target_(target), checked_(target != nullptr) {}
    void evaluate(const float& time, T* out) const override {
        if (lives()) wrapped_->evaluate(time, out);
    }
    void add_clone_dependencies(CloneSet& set) override { set.add(wrapped_); }
    void patch_references(CloneMapping& mapping) override { patch(mapping, wrapped_); }
    int memory_size() const override { return static_cast<int>(sizeof(*this)); }

protected:
    bool lives() const { return !checked_ || target_; }

    Wrapped* wrapped_;
    script::Checked<Object3D> target_;
    bool checked_;
};

class CustomSPAnimator::FloatRouterController : public RouterController<FloatController, TFloatController> {
public:
    using RouterController::RouterController;
    Clonable* clone() const override { return new FloatRouterController(*this); }
    std::ostream& write_text(std::ostream& out) const override { return out << "FloatRouterController"; }
};

class CustomSPAnimator::Vector3RouterController : public RouterController<Vector3Controller, TVector3Controller> {
public:
    using RouterController::RouterController;
    Clonable* clone() const override { return new Vector3RouterController(*this); }
    std::ostream& write_text(std::ostream& out) const override { return out << "Vector3RouterController"; }
};

class CustomSPAnimator::RotationRouterController : public RouterController<RotationController, RotationController> {
public:
    using RouterController::RouterController;
    void evaluate_matrix(const float& time, Matrix4* out) const override {
        if (lives()) wrapped_->evaluate_matrix(time, out);
    }
    Clonable* clone() const override { return new RotationRouterController(*this); }
    std::ostream& write_text(std::ostream& out) const override { return out << "RotationRouterController"; }
};

// The light's final colour when asked, whatever the time. A script may bind
// any light, and end it while the animator stays: the light is held
// checked, and one that went gives nothing.
class CustomSPAnimator::LightColourListener : public Vector3Controller {
public:
    explicit LightColourListener(Light* light) : light_(light) {}
    void evaluate(const float& /*time*/, Vector3* out) const override {
        if (const Light* light = light_.get()) *out = light->final_color();
    }
    void add_clone_dependencies(CloneSet& set) override {
        if (Light* light = light_.get()) set.add(light);
    }
    Clonable* clone() const override { return new LightColourListener(*this); }
    void patch_references(CloneMapping& mapping) override {
        Light* light = light_.get();
        if (light == nullptr) return;
        patch(mapping, light);
        light_ = script::Checked<Light>(light);
    }
    std::ostream& write_text(std::ostream& out) const override { return out << "Vector3ListenerController"; }
    int memory_size() const override { return static_cast<int>(sizeof(*this)); }

private:
    script::Checked<Light> light_;
};

// ---- tables ----------------------------------------------------------------

const std::map<std::string, CustomSPAnimator::ObjectParameter, std::less<>>& CustomSPAnimator::object_parameters() {
    static const std::map<std::string, ObjectParameter, std::less<>> table{
        {"Object3D::POSITION_PARAM", {kind_vector, channel_number::position}},
        {"Object3D::ROTATION_PARAM", {kind_rotation, channel_number::rotation}},
        {"Light::COLOR_PARAM", {kind_vector, channel_number::light_colour}},
        {"Light::MULTIPLIER_PARAM", {kind_float, channel_number::light_multiplier}},
        {"Light::ATTENUATION_END_PARAM", {kind_float, channel_number::light_far_range}},
        {"Camera::FOV_PARAM", {kind_float, channel_number::camera_fov}},
        {"Camera::FAR_PARAM", {kind_float, channel_number::camera_far_range}},
        {"Camera::NEAR_PARAM", {kind_float, channel_number::camera_near_range}},
        {"Camera::TDIST_PARAM", {kind_float, channel_number::camera_target_distance}},
        {"Light::FINAL_COLOR", {kind_light_colour, 0}},
    };
    return table;
}

const std::map<std::string, std::uint32_t, std::less<>>& CustomSPAnimator::controller_types() {
    static const std::map<std::string, std::uint32_t, std::less<>> table{
        {"const_float_controller", const_float_type},
        {"step_float_controller", step_float_type},
        {"linear_float_controller", linear_float_type},
        {"bezier_float_controller", 0x29743550},
        {"const_vector3_controller", const_vector3_type},
        {"linear_vector3_controller", linear_vector3_type},
        {"bezier_vector3_controller", 0x28db639a},
        {"const_rotation_controller", 0x2e540f3c},
        {"xyz_vector3_controller", 0x33da0fc4},
        {"euler_rotation_controller", 0x33606e8},
        {"quat_linear_rotation_controller", 0x648a206c},
        {"quat_bezier_rotation_controller", 0x197345a5},
    };
    return table;
}

// ---- the animator ----------------------------------------------------------

CustomSPAnimator::CustomSPAnimator() {
    AnimationClock::create_defaults();
    clock_ = *default_game_clock;
    set_clock(&clock_);
    append_variable(interned<"time">(), kind_float, new TimeController(this));
}

CustomSPAnimator::~CustomSPAnimator() {
    for (const std::weak_ptr<Attachment>& held : attachments_) {
        if (const std::shared_ptr<Attachment> attachment = held.lock()) attachment->detach();
    }
    for (auto& [controller, uses] : owned_)
        if (--uses == 0) delete controller;
}

std::shared_ptr<CustomSPAnimator::Attachment> CustomSPAnimator::attach(std::function<void()> detach) {
    std::erase_if(attachments_, [](const std::weak_ptr<Attachment>& held) { return held.expired(); });
    auto attachment = std::make_shared<Attachment>(std::move(detach));
    attachments_.push_back(attachment);
    return attachment;
}

void CustomSPAnimator::append_variable(idstring name, std::int32_t kind, Controller* controller) {
    const int channel = channel_count();
    set_controller(channel, controller);
    add_variable(name, kind, channel);
    owned_.emplace_back(controller, 1);
}

bool CustomSPAnimator::add_variable(idstring name, std::int32_t kind, int channel) {
    variables_[name] = Variable{kind, channel};
    return true;
}

bool CustomSPAnimator::parse(const XMLNode& element) {
    speed_ = 1.0f;
    element.read_float(speed_, interned<"speed">());
    bool play = true;
    element.read_bool(play, interned<"play">());
    if (play) {
        clock_.rebase();
        clock_.paused = false;
        clock_.speed = speed_;
        clock_.end_enabled = false;
    }
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const idstring tag = (*it)->name_id();
        if (tag == interned<"variable">()) {
            if (!parse_variable(**it)) return false;
        } else if (tag == interned<"texture">()) {
            return false;
        }
    }
    return true;
}

bool CustomSPAnimator::parse_variable(const XMLNode& element) {
    const std::string* name = element.find_parameter(interned<"name">(), nullptr);
    const std::string* type = element.find_parameter(interned<"type">(), nullptr);
    if (name == nullptr || type == nullptr) return true;
    const auto found = controller_types().find(*type);
    if (found == controller_types().end()) return false;

    Controller* controller = nullptr;
    std::int32_t kind = kind_float;
    switch (found->second) {
    case const_float_type: {
        float value = 0.0f;
        read_key_number(element, value);
        auto* constant = new ConstFloatController;
        constant->set_value(value);
        controller = constant;
        break;
    }
    case const_vector3_type: {
        Vector3 value;
        read_vector(element, value);
        auto* constant = new ConstVector3Controller;
        constant->set_value(value);
        controller = constant;
        kind = kind_vector;
        break;
    }
    case linear_float_type:
        controller = keyed<LinearFloatController>(element, read_key_number);
        break;
    case step_float_type:
        controller = keyed<StepFloatController>(element, read_key_number);
        break;
    case linear_vector3_type:
        controller = keyed<LinearVector3Controller>(element, read_vector);
        kind = kind_vector;
        break;
    default:
        return true;  // a type this animator does not make into a variable
    }
    append_variable(idstring(*name), kind, controller);
    return true;
}

void CustomSPAnimator::bind_variable(idstring name, std::string_view parameter, Animatable* target) {
    const auto found = object_parameters().find(parameter);
    if (found == object_parameters().end() || target == nullptr) return;
    const ObjectParameter row = found->second;
    if (row.kind == kind_light_colour) {
        if (auto* light = kind_cast<Light>(target)) append_variable(name, kind_vector, new LightColourListener(light));
        return;
    }
    Controller* wrapped = target->controller(row.channel);
    if (wrapped == nullptr) return;
    // A controller of another value kind is not something a router can read.
    Controller* router = nullptr;
    Object3D* const node = kind_cast<Object3D>(target);
    if (row.kind == kind_float && wrapped->is_kind_of(TFloatController::class_id))
        router = new FloatRouterController(static_cast<TFloatController*>(wrapped), node);
    else if (row.kind == kind_vector && wrapped->is_kind_of(TVector3Controller::class_id))
        router = new Vector3RouterController(static_cast<TVector3Controller*>(wrapped), node);
    else if (row.kind == kind_rotation)
        if (auto* rotation = kind_cast<RotationController>(wrapped))
            router = new RotationRouterController(rotation, node);
    if (router != nullptr) append_variable(name, row.kind, router);
}

float CustomSPAnimator::float_value(idstring name) {
    const auto found = variables_.find(name);
    if (found != variables_.end()) evaluate_float_channel(found->second.channel, &shared_float);
    return shared_float;
}

const Vector3& CustomSPAnimator::vector_value(idstring name) {
    const auto found = variables_.find(name);
    if (found != variables_.end()) evaluate_vector3_channel(found->second.channel, &shared_vector);
    return shared_vector;
}

const Matrix4& CustomSPAnimator::matrix_value(idstring name) {
    const auto found = variables_.find(name);
    if (found == variables_.end()) return shared_matrix;
    if (const auto* rotation = kind_cast<RotationController>(controller(found->second.channel)))
        rotation->evaluate_matrix(clock_.time(), &shared_matrix);
    return shared_matrix;
}

std::int32_t CustomSPAnimator::value_kind(idstring name) {
    const auto found = variables_.find(name);
    return found != variables_.end() ? found->second.kind : custom_kind::not_provided;
}

Clonable* CustomSPAnimator::clone() const {
    auto* copy = new CustomSPAnimator;
    copy->Animatable::copy(*this);
    copy->variables_ = variables_;
    copy->speed_ = speed_;
    return copy;
}

void CustomSPAnimator::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_value(archive, std::uint32_t{0});
}

void CustomSPAnimator::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, sizeof(std::array<std::uint32_t, 3>));
    for (std::uint32_t n = 0; n < count; ++n) read_value<std::array<std::uint32_t, 3>>(archive);
}

void CustomSPAnimator::set_time(float time) {
    clock_.rebase();
    clock_.time_offset = time;
    clock_.end_enabled = false;
}

void CustomSPAnimator::play(float speed) {
    clock_.rebase();
    clock_.paused = false;
    clock_.end_enabled = false;
    clock_.rebase();
    clock_.speed = speed;
}

void CustomSPAnimator::pause() {
    clock_.rebase();
    clock_.paused = true;
    clock_.end_enabled = false;
}

void CustomSPAnimator::stop() {
    pause();
    clock_.rebase();
    clock_.time_offset = 0.0f;
}

void CustomSPAnimator::set_variable(const script::ArgumentList& arguments) {
    if (arguments.size() == 3 && arguments[1].is(script::ClassString::instance())) {
        Object3D* target = script::to_native<Object3D>(arguments[2]);
        bind_variable(idstring(arguments[0].to_string()), arguments[1].to_string(), target);
        return;
    }
    if (arguments.size() != 2) return;
    const auto found = variables_.find(idstring(arguments[0].to_string()));
    if (found == variables_.end()) return;
    Controller* held = controller(found->second.channel);
    const script::ScriptValue& value = arguments[1];
    // Through the binding's conversion: NaN and the infinities are refused.
    if (found->second.kind == kind_float && value.is(script::ClassNumber::instance())) {
        if (auto* constant = kind_cast<ConstFloatController>(held))
            constant->set_value(script::detail::Param<float>::get(value));
    } else if (found->second.kind == kind_vector && value.is(script::ClassVector3::instance())) {
        if (auto* constant = kind_cast<ConstVector3Controller>(held))
            constant->set_value(script::detail::Param<Vector3>::get(value));
    }
    // No variable holds a constant rotation: the XML makes none.
}

void load_sp_animator(const XMLNode& element, std::map<script::idstring, std::unique_ptr<CustomSPAnimator>>& table) {
    const std::string* name = element.find_parameter(interned<"name">(), nullptr);
    if (element.name_id() != interned<"sp_animator">() || name == nullptr) return;
    auto animator = std::make_unique<CustomSPAnimator>();
    if (animator->parse(element)) table[script::idstring(*name)] = std::move(animator);
}

std::map<script::idstring, std::unique_ptr<CustomSPAnimator>>& sp_animators() {
    static std::map<script::idstring, std::unique_ptr<CustomSPAnimator>> table;
    return table;
}

}  // namespace kvr

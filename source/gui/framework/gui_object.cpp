#include "gui/framework/gui_object.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/workspace.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/xml_node.h"

namespace kvr::gui {

namespace {

constexpr float position_tolerance = 0.001f;
constexpr float rotation_tolerance = 0.01f;
constexpr float scale_tolerance = 0.001f;
constexpr float byte_scale = 0.003921569f;
constexpr float degrees_to_radians = 0.017453292f;

// The live objects by address, with their serials.
std::unordered_map<const Object*, std::uint64_t>& live_objects() {
    static std::unordered_map<const Object*, std::uint64_t> objects;
    return objects;
}

std::uint64_t next_serial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

// The signals open now (SignalStep).
int signal_depth = 0;

// The chain open now: its steps, the levels open and which refusals were said.
struct SignalChain {
    int open = 0;
    std::int64_t steps = 0;
    bool said_deep = false;
    bool said_steps = false;
};
SignalChain signal_chain;

bool alive(const Object* object, std::uint64_t serial) {
    const auto& objects = live_objects();
    const auto found = objects.find(object);
    return found != objects.end() && found->second == serial;
}

// Squared in double: a float axis beyond 1.8e19 would square past every float.
float axis_length(const Matrix4& m, int r) {
    const double x = m.m[r][0], y = m.m[r][1], z = m.m[r][2];
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

bool within(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

// Object2D

void Object2D::set_position(float x, float y, float z) {
    if (pixel_snap_) {
        x = std::trunc(x);
        y = std::trunc(y);
        z = std::trunc(z);
    }
    const Vector3 current = position();
    if (within(x, current.x, position_tolerance) && within(y, current.y, position_tolerance) &&
        within(z, current.z, position_tolerance))
        return;
    Matrix4 m = transformed_->local_transform();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    transformed_->set_local_transform(m);
}

Vector3 Object2D::position() const { return transformed_->local_position(); }

void Object2D::move(const Vector3& offset) {
    const Vector3 p = position() + offset;
    // Finite steps may still add up past every number.
    if (!Vector3::is_finite(p)) {
        script::warn("GUI", "A move that takes an object beyond every number is ignored");
        return;
    }
    set_position(p.x, p.y, p.z);
}

Object2D::Transform2D Object2D::transform_2d() const {
    const Matrix4& m = transformed_->local_transform();
    Transform2D transform;
    transform.position = {m.m[3][0], m.m[3][1], m.m[3][2]};
    const float x_length = axis_length(m, 0);
    float dx = 0.0f;
    float dy = 0.0f;
    if (x_length >= 0.0001f) {
        dx = m.m[0][0] / x_length;
        dy = m.m[0][1] / x_length;
    }
    transform.rotation = std::atan2(dy, dx);
    transform.scale_x = x_length;
    transform.scale_y = axis_length(m, 1);
    return transform;
}

void Object2D::set_transform_2d(const Transform2D& t) {
    const float c = std::cos(t.rotation);
    const float s = std::sin(t.rotation);
    Matrix4 m;
    m.m[0][0] = c * t.scale_x;
    m.m[0][1] = s * t.scale_x;
    m.m[1][0] = -s * t.scale_y;
    m.m[1][1] = c * t.scale_y;
    m.m[3][0] = t.position.x;
    m.m[3][1] = t.position.y;
    m.m[3][2] = t.position.z;
    transformed_->set_local_transform(m);
}

void Object2D::set_rotation_radians(float radians) {
    Transform2D t = transform_2d();
    const float change = radians - t.rotation;
    if (change >= -rotation_tolerance && change <= rotation_tolerance) return;
    t.rotation = radians;
    set_transform_2d(t);
}

void Object2D::rotate_radians(float radians) {
    if (-rotation_tolerance < radians && radians < rotation_tolerance) return;
    Transform2D t = transform_2d();
    t.rotation += radians;
    set_transform_2d(t);
}

void Object2D::set_scale(float x, float y) {
    Transform2D t = transform_2d();
    if (within(t.scale_x, x, scale_tolerance) && within(t.scale_y, y, scale_tolerance)) return;
    t.scale_x = x;
    t.scale_y = y;
    set_transform_2d(t);
}

void Object2D::scale(float x, float y) {
    if (within(x, 1.0f, scale_tolerance) && within(y, 1.0f, scale_tolerance)) return;
    Matrix4 m = transformed_->local_transform();
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] *= x;
        m.m[1][c] *= y;
    }
    // Axes scaled past every number would leave no rotation or scale to read.
    if (!std::isfinite(axis_length(m, 0)) || !std::isfinite(axis_length(m, 1))) {
        script::warn("GUI", "A scale that takes an object beyond every number is ignored");
        return;
    }
    transformed_->set_local_transform(m);
}

// Object

Object::Object(script::idstring type, NamespaceElement* parent, WorkspaceObject* workspace_object,
               script::idstring name)
    : Class(workspace_object),
      NamespaceElement(parent, name),
      workspace_object_(workspace_object),
      type_(type),
      serial_(next_serial()) {
    live_objects()[this] = serial_;
    Namespace* name_space = parent != nullptr ? parent->name_space() : nullptr;
    if (name_space != nullptr && name_space->owner() != nullptr && name_space->owner()->pixel_mode())
        pixel_snap_ = true;
}

bool Object::lives(const Object* object, std::uint64_t serial) { return alive(object, serial); }

Object::~Object() { retire(); }

void Object::on_retire() {
    live_objects().erase(this);
    leave_parent();
    Namespace* owner_space = name_space();
    if (owner_space != nullptr && owner_space->owner() != nullptr)
        owner_space->owner()->object_destroyed(this);
    on_end();
    destroy_children();
    slots_.clear();
    connections_.clear();
    serials_.clear();
}

void Object::begin(const ObjectDefinition& d) {
    Namespace* name_space = this->name_space();
    NamespaceOwner* owner = name_space != nullptr ? name_space->owner() : nullptr;
    // The first tracker places the pointer, which shows and hides objects.
    if (d.track_mouse && owner != nullptr) {
        owner->add_mouse_tracker(this);
        if (retired()) return;
    }
    if (mouse_visibility_ != mouse_visibility_none && owner != nullptr) owner->add_mouse_visibility(this);
    for (const ObjectDefinition::ConnectionEntry& entry : d.connections) {
        NamespaceElement* element =
            name_space != nullptr ? name_space->find_element(entry.target_path.text(), this) : nullptr;
        if (retired()) return;
        connect(entry.signal, element != nullptr ? element->object() : nullptr, entry.slot);
    }
}

void Object::set_argb(float alpha, float red, float green, float blue) {
    workspace_object_->set_color({red, green, blue, alpha});
}

void Object::set_align(const Vector2& align) { workspace_object_->set_align(align); }

Vector2 Object::align() const { return workspace_object_->align(); }

void Object::update() { workspace_object_->apply_animation(); }

void Object::render(RenderDevice* device) { workspace_object_->render(device); }

void Object::hide() { workspace_object_->set_visibility(false); }

void Object::show() { workspace_object_->set_visibility(true); }

void Object::attach_below(NamespaceElement* parent) {
    Object* above = parent != nullptr ? parent->object() : nullptr;
    if (above != nullptr) workspace_object_->set_parent(above->workspace_object());
}

Color Object::color() const { return workspace_object_->color(); }

Color Object::gradient_color() const { return workspace_object_->gradient_color(); }

bool Object::is_hidden() const { return !workspace_object_->visibility(); }

void Object::set_size(const Vector2& size) { workspace_object_->set_size(size); }

Vector2 Object::size() const { return *workspace_object_->size(); }

Vector3 Object::local_to_world(const Vector3& point) const {
    return Vector3::transform(point, workspace_object_->world_transform());
}

Vector3 Object::world_to_local(const Vector3& point) const {
    Matrix4 inverse = workspace_object_->world_transform();
    inverse.invert();
    return Vector3::transform(point, inverse);
}

void Object::set_gradient(const Color& color) { workspace_object_->set_gradient_color(color); }

void Object::set_blend_mode(script::idstring mode) {
    RasterizerStates& states = workspace_object_->shader_parameters().states;
    if (mode == script::interned<"normal">()) {
        states.source_blend = 4;
        states.dest_blend = 5;
    } else if (mode == script::interned<"add">()) {
        states.source_blend = 4;
        states.dest_blend = 1;
    }
}

void Object::apply_definition(const ObjectDefinition& d) {
    set_argb(d.color.a, d.color.r, d.color.g, d.color.b);
    set_gradient(d.gradient_color);
    workspace_object_->gradient = d.gradient;
    set_align(d.align);
    set_blend_mode(d.blend_mode);
    set_position(d.position.x, d.position.y, d.position.z);
    set_rotation_radians(d.rotation);
    set_scale(d.scale.x, d.scale.y);
    set_size(d.size);
    if (d.render_template != script::idstring()) workspace_object_->update_render_template(d.render_template);
    mouse_visibility_ = d.mouse_visibility;
    slots_ = d.slots;
    if (pixel_snap_) workspace_object_->pixel_snap = true;
}

// SignalStep

SignalStep::SignalStep(int& depth, const std::function<std::string()>& what, std::string_view deep) {
    if (signal_chain.open == 0) {
        signal_chain.steps = 0;
        signal_chain.said_deep = false;
        signal_chain.said_steps = false;
    }
    if (depth >= deepest) {
        if (signal_chain.said_deep) return;
        signal_chain.said_deep = true;
        script::warn("GUI",
                     what() + ": " + std::string(deep) + " more than " + std::to_string(deepest) + " deep");
    } else if (signal_chain.steps >= most_steps) {
        if (signal_chain.said_steps) return;
        signal_chain.said_steps = true;
        script::warn("GUI", what() + ": signals and triggers set each other off more than " +
                                std::to_string(most_steps) + " times in one chain");
    } else {
        ++signal_chain.steps;
        ++signal_chain.open;
        ++depth;
        depth_ = &depth;
    }
}

SignalStep::~SignalStep() {
    if (depth_ == nullptr) return;
    --*depth_;
    --signal_chain.open;
}

std::string object_in_movie(const Object& object) {
    const Movie* const shown_in = movie(&object);
    std::string text = "\"" + object.name().text() + "\"";
    if (shown_in != nullptr) text += " in the movie \"" + shown_in->definition().name.text() + "\"";
    return text;
}

void Object::emit(script::idstring signal) {
    const SignalStep step(
        signal_depth,
        [&] { return "Signal \"" + signal.text() + "\" of " + object_in_movie(*this) + " not delivered"; },
        "signals set each other off");
    if (!step.taken()) return;
    const std::vector<Connection> connections = connections_;
    const std::vector<std::uint64_t> serials = serials_;
    const std::uint64_t own = serial_;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const Connection& c = connections[i];
        if (c.signal != signal || c.target == nullptr || !alive(c.target, serials[i])) continue;
        c.target->trigger_slot(c.slot, this);
        if (!alive(this, own)) return;
    }
}

void Object::connect(script::idstring signal, Object* target, script::idstring slot) {
    connections_.push_back({signal, target, slot});
    const auto& objects = live_objects();
    const auto found = target != nullptr ? objects.find(target) : objects.end();
    serials_.push_back(found != objects.end() ? found->second : 0);
}

void Object::disconnect(script::idstring signal, Object* target, script::idstring slot) {
    const script::idstring any;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& c = connections_[i];
        const bool matches = (signal == any || c.signal == signal) &&
                             (target == nullptr || c.target == target) && (slot == any || c.slot == slot);
        if (matches) continue;
        connections_[kept] = c;
        serials_[kept] = serials_[i];
        ++kept;
    }
    connections_.resize(kept);
    serials_.resize(kept);
}

void Object::set_slot(script::idstring slot, script::idstring trigger) { slots_[slot] = trigger; }

bool Object::trigger_slot(script::idstring slot, Object* /*sender*/) {
    const std::uint64_t own = serial_;
    const auto bound = slots_.find(slot);
    Namespace* name_space = this->name_space();
    if (bound != slots_.end() && name_space != nullptr) {
        // Made on demand, the trigger's making may have destroyed this object.
        NamespaceElement* element = name_space->find_element(bound->second.text(), nullptr);
        if (!alive(this, own)) return false;
        Object* trigger = element != nullptr ? element->object() : nullptr;
        if (trigger != nullptr && trigger->is_a(trigger_class_id) && name_space->owner() != nullptr)
            name_space->owner()->run_trigger(*trigger, this);
        // The trigger may have destroyed this object.
        if (!alive(this, own)) return false;
    }
    if (slot == script::interned<"hide">()) {
        hide();
    } else if (slot == script::interned<"show">()) {
        show();
    }
    return false;
}

// MovieNameChecks

MovieNameChecks*& MovieNameChecks::current() {
    static MovieNameChecks* checks = nullptr;
    return checks;
}

void MovieNameChecks::note(const XMLNode& node, script::idstring attribute, std::string consequence) {
    MovieNameChecks* const checks = current();
    const std::string* path = node.find_parameter(attribute, nullptr);
    if (checks == nullptr || path == nullptr || path->empty()) return;
    checks->paths.push_back({data_value_place(node, attribute), *path, std::move(consequence)});
}

// ObjectDefinition

std::function<script::idstring(const XMLNode&)>& ObjectDefinition::anonymous_trigger_maker() {
    static std::function<script::idstring(const XMLNode&)> maker;
    return maker;
}

void ObjectDefinition::load(const XMLNode& node) {
    using script::idstring;
    using script::interned;
    node.read_id(name, interned<"name">());
    node.read_id(render_template, interned<"render_template">());
    // Any other word than those a choice takes, and an alpha past 0 to 255,
    // is said and keeps what was there.
    const NumberRange<float> byte_range{0.0f, 255.0f};
    if (node.read_float(color.a, interned<"alpha">(), byte_range)) color.a *= byte_scale;
    Color text_color;
    if (node.read_color_attribute(text_color, interned<"color">())) {
        color.r = text_color.r;
        color.g = text_color.g;
        color.b = text_color.b;
    }
    if (node.read_float(gradient_color.a, interned<"gradient_alpha">(), byte_range))
        gradient_color.a *= byte_scale;
    if (node.read_color_attribute(text_color, interned<"gradient_color">())) {
        gradient_color.r = text_color.r;
        gradient_color.g = text_color.g;
        gradient_color.b = text_color.b;
    }
    static const char* const sides[] = {"top", "bottom", "left", "right", ""};
    const std::int32_t side_values[] = {WorkspaceObject::gradient_top, WorkspaceObject::gradient_bottom,
                                        WorkspaceObject::gradient_left, WorkspaceObject::gradient_right,
                                        gradient};
    node.read_choice(gradient, interned<"gradient">(), sides, side_values);
    node.read_vector2(align.x, align.y, interned<"align">());
    node.read_vector3(position, interned<"at">());
    if (node.read_float(rotation, interned<"rotation">())) rotation *= degrees_to_radians;
    node.read_vector2(scale.x, scale.y, interned<"scale">());
    node.read_vector2(size.x, size.y, interned<"size">());
    node.read_bool(track_mouse, interned<"track_mouse">());
    static const char* const visibilities[] = {"over", "up", ""};
    const std::int32_t visibility_values[] = {Object::mouse_visibility_over, Object::mouse_visibility_up,
                                              mouse_visibility};
    node.read_choice(mouse_visibility, interned<"mouse_visibility">(), visibilities, visibility_values);
    static const idstring blend_modes[] = {interned<"normal">(), interned<"add">(), idstring()};
    node.read_enum(blend_mode, interned<"blend_mode">(), blend_modes, blend_modes);

    const idstring slot_tag = interned<"slot">();
    const idstring connect_tag = interned<"connect">();
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child) {
        if (child->name_id() == slot_tag) {
            const idstring slot = child->parameter_id(interned<"name">(), idstring());
            idstring trigger = child->parameter_id(interned<"trigger">(), idstring());
            if (trigger == idstring()) {
                auto& maker = anonymous_trigger_maker();
                if (!maker) continue;
                trigger = maker(**child);
            } else {
                MovieNameChecks::note(**child, interned<"trigger">(),
                                      "the slot \"" + slot.text() + "\" runs no trigger");
            }
            slots[slot] = trigger;
        } else if (child->name_id() == connect_tag) {
            MovieNameChecks::note(**child, interned<"to">(), "the connection is not made");
            connections.push_back({child->parameter_id(interned<"signal">(), idstring()),
                                   child->parameter_id(interned<"to">(), idstring()),
                                   child->parameter_id(interned<"slot">(), idstring())});
        }
    }
}

}  // namespace kvr::gui

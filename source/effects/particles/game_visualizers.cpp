#include "effects/particles/game_visualizers.h"

#include <algorithm>
#include <string>

#include "animation/controller.h"
#include "animation/controller_xml.h"
#include "effects/effect_handlers.h"
#include "effects/effect_manager.h"
#include "render/model/model.h"
#include "render/model/model_instance_group.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "xml/xml_node.h"

namespace kvr::EffectClasses {

using script::idstring;
using script::interned;
using script::ScriptValue;

namespace {

constexpr float radians_per_turn = 6.2831855f;
// 2 pi / 32767: a random angle from one draw.
constexpr float angle_per_draw = 0.00019175345f;

const XMLNode* first_child(const XMLNode& element, idstring name) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == name) return *it;
    }
    return nullptr;
}

bool is_zero(const GQuat& q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 0.0f; }

GQuat random_orientation() {
    const auto a = static_cast<float>(effect_rand());
    const auto b = static_cast<float>(effect_rand());
    auto c = static_cast<float>(effect_rand());
    if (a == 0.0f && b == 0.0f && c == 0.0f) c = 1.0f;
    const float angle = static_cast<float>(effect_rand()) * angle_per_draw;
    return GQuat::from_axis_angle(Vector3{c, b, a}.normalized(), angle);
}

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The matrix turned by `roll` about its own row 2.
Matrix4 rolled(const Matrix4& m, float roll) {
    if (roll == 0.0f) return m;
    Matrix4 turned = Matrix4::multiply(m, GQuat::from_axis_angle(row(m, 2).normalized(), roll).to_matrix());
    turned.m[3][3] = 1.0f;
    return turned;
}

GQuat rotation_of(const Matrix4& m) {
    GQuat q;
    q.set_from_matrix(m);
    return q;
}

bool live_unit(const ScriptValue& unit) {
    const auto& type = effect_handlers().unit_type;
    return type && !type(unit).empty();
}

EffectUnitPool* unit_pool() {
    EffectManager* const manager = EffectManager::instance();
    return manager != nullptr ? &manager->unit_pool() : nullptr;
}

}  // namespace

// --- Model copies.

class ModelVisualizer::Instance final : public VisualizerInstance {
public:
    Instance(const ModelVisualizer& visualizer, ParticleEffect::Instance& instance)
        : VisualizerInstance(visualizer, instance), visualizer_(visualizer) {}

    void start(const EffectSpawnParameters&, const EffectPoints&) override {
        visualizer_.ensure_group();
        if (ModelInstanceGroup* group = visualizer_.group()) group->add_source(&matrices_);
        visualizer_.active_instances_.push_back(this);
    }

    void update() override {
        // Drawing no longer makes a lost template (it may not call out): the
        // first started instance makes it here, where the manager allows it.
        if (!visualizer_.active_instances().empty() && visualizer_.active_instances().front() == this)
            visualizer_.ensure_group();
        matrices_.clear();
        const float t = instance_.time();
        const float dt = instance_.frame_step();
        for (std::size_t i = 0; i < assigned(); ++i) {
            Particle& p = particle(i);
            if (!p.active(t)) continue;
            if (is_zero(p.orientation)) p.orientation = random_orientation();
            if (const FloatController* speed = visualizer_.rotation_speed_controller.get()) {
                const float span = p.end_time - p.start_time;
                float turns = 0.0f;
                speed->evaluate(span > 0.0f ? (t - p.start_time) / span : 0.0f, &turns);
                const float step = turns * dt * radians_per_turn;
                Vector3 axis = Vector3::cross(rotate_by(p.velocity, instance_.spawn_transform()), {0.0f, 0.0f, 1.0f})
                                   .normalized();
                if (axis == Vector3()) {
                    const GQuat& o = p.orientation;
                    axis = (o.x < 0.0f ? Vector3{-o.x, -o.y, -o.z} : Vector3{o.x, o.y, o.z}).normalized();
                    if (axis == Vector3()) axis = {1.0f, 0.0f, 0.0f};
                }
                p.orientation = GQuat::multiply(p.orientation, GQuat::from_axis_angle(axis, step));
            }
            matrices_.push_back(Matrix4::from_rotation_translation(p.orientation, p.world_position));
        }
    }

    void render(RenderDevice* device) override {
        const auto& active = visualizer_.active_instances();
        if (active.empty() || active.front() != this || !visualizer_.group_intact()) return;
        visualizer_.group()->render(device);
    }

    void stop() override {
        std::erase(visualizer_.active_instances_, this);
        // Not made again here: a stop may come from inside a release or the
        // manager's kill, where scripts must not run. A group made later
        // takes only the instances still started.
        if (ModelInstanceGroup* group = visualizer_.group()) group->remove_source(&matrices_);
    }

    const std::vector<Matrix4>* matrices() const { return &matrices_; }

private:
    const ModelVisualizer& visualizer_;
    std::vector<Matrix4> matrices_;
};

ModelVisualizer::ModelVisualizer() = default;

ModelVisualizer::~ModelVisualizer() { release_group(); }

void ModelVisualizer::load(const XMLNode& element) {
    if (const XMLNode* data = first_child(element, interned<"data">())) {
        data->read_id(unit, interned<"unit">());
        data->read_id(model, interned<"model">());
    }
    if (const XMLNode* speed = first_child(element, interned<"rotation_speed_controller">()))
        rotation_speed_controller = load_float_controller(*speed, 1.0f);
}

bool ModelVisualizer::group_intact() const {
    return group_ && model_object_.cast_to(Model::class_id) != nullptr;
}

bool ModelVisualizer::ensure_group() const {
    if (group_intact()) return true;
    // A template whose scripts start this effect again meets no group yet,
    // rather than making templates without end; one whose making fails
    // leaves the next start to make it.
    const script::Making making(building_);
    if (!making) return false;
    group_.reset();
    const EffectHandlers& handlers = effect_handlers();
    if (!live_unit(template_unit_)) {
        ScriptValue made = handlers.spawn_hidden_unit ? handlers.spawn_hidden_unit(unit) : ScriptValue();
        template_unit_ = std::move(made);
    }
    model_object_ = handlers.unit_object ? handlers.unit_object(template_unit_, model) : ScriptValue();
    Model* const model_part = script::native_or_null<Model>(model_object_);
    if (model_part == nullptr) return false;
    group_ = std::make_unique<ModelInstanceGroup>(*model_part);
    // Started instances join the new group at once.
    for (const Instance* instance : active_instances_) group_->add_source(instance->matrices());
    return true;
}

void ModelVisualizer::release_group() const {
    group_.reset();
    if (live_unit(template_unit_)) {
        if (const auto& remove = effect_handlers().delete_unit) remove(template_unit_);
    }
    template_unit_ = ScriptValue();
    model_object_ = ScriptValue();
}

std::unique_ptr<VisualizerInstance> ModelVisualizer::create_instance(ParticleEffect::Instance& instance) const {
    ensure_group();
    return std::make_unique<Instance>(*this, instance);
}

// --- Units.

class UnitVisualizer::Instance final : public VisualizerInstance {
public:
    Instance(const UnitVisualizer& visualizer, ParticleEffect::Instance& instance)
        : VisualizerInstance(visualizer, instance), visualizer_(visualizer) {}

    void start(const EffectSpawnParameters&, const EffectPoints&) override { units_.assign(assigned(), {}); }

    void update() override {
        EffectUnitPool* const pool = unit_pool();
        const auto& place = effect_handlers().place_unit;
        const float t = instance_.time();
        const UnitVisualizer& v = visualizer_;
        for (std::size_t i = 0; i < assigned() && i < units_.size(); ++i) {
            const Particle& p = particle(i);
            ScriptValue& held = units_[i];
            if (t < p.start_time) continue;
            if (t >= p.end_time) {
                if (live_unit(held) && pool != nullptr) pool->give_back(held);
                held = ScriptValue();
                continue;
            }
            GQuat q;
            if (v.orient_particle) q = p.orientation;
            else if (v.orient_velocity) q = rotation_of(rolled(normal_frame(p.velocity), v.roll));
            if (live_unit(held)) {
                if (place) place(held, p.world_position, v.orient_normal ? nullptr : &q);
                continue;
            }
            // Stopped meanwhile (a unit it took ran scripts): no more units.
            if (instance_.ended()) return;
            if (v.orient_normal) q = rotation_of(rolled(instance_.spawn_transform(), v.roll));
            held = pool != nullptr ? pool->take(v.unit, p.world_position, q) : ScriptValue();
            // No unit to be had: the others wait for the next frame. A unit
            // whose scripts stopped the effect is the last one it takes.
            if (!live_unit(held) || instance_.ended()) return;
        }
    }

    void stop() override {
        EffectUnitPool* const pool = unit_pool();
        for (const ScriptValue& held : units_) {
            if (live_unit(held) && pool != nullptr) pool->give_back(held);
        }
        units_.clear();
    }

private:
    const UnitVisualizer& visualizer_;
    std::vector<ScriptValue> units_;
};

void UnitVisualizer::load(const XMLNode& element) {
    const XMLNode* data = first_child(element, interned<"data">());
    if (data == nullptr) return;
    data->read_id(unit, interned<"unit">());
    const std::string* orientation = data->find_parameter(interned<"orientation">(), nullptr);
    orient_normal = orientation != nullptr && *orientation == "normal";
    orient_particle = orientation != nullptr && *orientation == "particle";
    orient_velocity = !orient_normal && !orient_particle;
    data->read_float(roll, interned<"roll">());
}

std::unique_ptr<VisualizerInstance> UnitVisualizer::create_instance(ParticleEffect::Instance& instance) const {
    return std::make_unique<Instance>(*this, instance);
}

void add_game_visualizers() {
    add_visualizer_kind(interned<"model">(), [](const XMLNode& element, ParticleEffect&) {
        auto visualizer = std::make_unique<ModelVisualizer>();
        visualizer->load(element);
        return std::unique_ptr<Visualizer>(std::move(visualizer));
    });
    add_visualizer_kind(interned<"unit">(), [](const XMLNode& element, ParticleEffect&) {
        auto visualizer = std::make_unique<UnitVisualizer>();
        visualizer->load(element);
        return std::unique_ptr<Visualizer>(std::move(visualizer));
    });
}

}  // namespace kvr::EffectClasses

#include "animation/animation_mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "animation/animatable_set.h"
#include "animation/animation_base.h"
#include "animation/trigger_set.h"

namespace animation {

namespace {

// Weights below this add nothing worth evaluating.
constexpr float least_weight = 0.0001f;

// Weights are products of floats up to the float range (a blend set's, a
// fade's target): they are multiplied and summed in double, where they
// cannot overflow, and each value moves towards the next by its share.
struct WeightedPosition {
    kvr::Vector3 position;
    double weight = 0.0;
    void add(const kvr::Vector3& p, double w) {
        weight += w;
        if (weight == w) {
            position = p;
        } else {
            position = position + (p - position) * static_cast<float>(w / weight);
        }
    }
};

struct WeightedRotation {
    kvr::GQuat rotation;
    double weight = 0.0;
    void add(const kvr::GQuat& q, double w) {
        if (weight == 0.0) {
            rotation = q;
            weight = w;
            return;
        }
        weight += w;
        rotation = kvr::GQuat::slerp(rotation, q, static_cast<float>(w / weight));
    }
};

kvr::GQuat rotation_of(const kvr::Matrix4& matrix) {
    kvr::GQuat rotation;
    rotation.set_from_matrix(matrix);
    return rotation;
}

kvr::Matrix4 inverse_of(kvr::Matrix4 matrix) {
    matrix.invert();
    return matrix;
}

// A track's weight and fade; a weight that is no finite number (a state's
// expression over large parameters) counts as the largest float, or as none
// for NaN and below 0.
double track_weight(const AnimationInstance& instance) {
    const float weight = std::isnan(instance.weight) ? 0.0f
                                                     : std::clamp(instance.weight, 0.0f, std::numeric_limits<float>::max());
    return static_cast<double>(weight) * instance.ramp.value;
}

double instance_weight(const AnimationInstance& instance, int bone) {
    return static_cast<double>(instance.animation->object_weight(bone)) * track_weight(instance);
}

double channel_weight(const AnimationLayer& layer, int bone) {
    if (layer.total_weight == 0.0 || layer.ramp.value == 0.0f) return 0.0;
    double sum = 0.0;
    for (const auto& instance : layer.instances) sum += instance_weight(*instance, bone);
    return sum / layer.total_weight * layer.ramp.value;
}

void blend_layer(const AnimationLayer& layer, int bone, WeightedPosition& position,
                 WeightedRotation& rotation) {
    for (const auto& instance : layer.instances) {
        const double w = instance_weight(*instance, bone);
        if (w <= least_weight) continue;
        position.add(instance->position(bone), w);
        rotation.add(instance->rotation(bone), w);
    }
}

}  // namespace

AnimationInstance::AnimationInstance(AnimationBase& played, Trigger* key_sink, int instance_id)
    : animation(&played), sink(key_sink), id(instance_id) {}

AnimationInstance::~AnimationInstance() {
    if (owns_animation) delete animation;
}

bool AnimationInstance::fires() const { return sink != nullptr && animation->has_keys(); }

void AnimationInstance::advance(float dt) {
    ramp.update(dt);
    time += dt * speed;
    if (!fires()) return;
    const float length = animation->length();
    const float phase = time / length;
    animation->keys().fire_window(previous_phase, phase, length, *sink, strongest);
    previous_phase = phase;
}

void AnimationInstance::wrap() {
    root_offset = kvr::Matrix4::multiply(animation->transform(), root_offset);
    root_offset.m[0][3] = root_offset.m[1][3] = root_offset.m[2][3] = 0.0f;
    root_offset.m[3][3] = 1.0f;
    root_rotation = rotation_of(root_offset);
    time -= animation->length();
    previous_phase = 0.0f;
    if (fires()) animation->keys().fire_loop(*sink, strongest);
}

void AnimationInstance::set_strongest(bool flag) {
    strongest = flag;
    if (!fires()) return;
    if (flag) {
        animation->keys().fire_enter_strongest(*sink, strongest);
    } else {
        animation->keys().fire_exit_strongest(*sink, strongest);
    }
}

void AnimationInstance::finish() {
    if (fires()) animation->keys().fire_exit(*sink, strongest);
}

kvr::Vector3 AnimationInstance::position(int bone) const {
    kvr::Vector3 out;
    animation->position(bone, 0, time, out);
    out = out * position_scale;
    const AnimatableSet* set = animation->animatable_set();
    if (set != nullptr && bone >= 0 && bone < set->bone_count() &&
        set->bones()[static_cast<std::size_t>(bone)].root)
        out = kvr::Vector3::transform(out, root_offset);
    return out;
}

kvr::GQuat AnimationInstance::rotation(int bone) const {
    kvr::GQuat out;
    animation->rotation(bone, 1, time, out);
    const AnimatableSet* set = animation->animatable_set();
    if (set != nullptr && bone >= 0 && bone < set->bone_count() &&
        set->bones()[static_cast<std::size_t>(bone)].root)
        out = kvr::GQuat::multiply(root_rotation, out);
    return out;
}

void AnimationInstance::reanchor(const kvr::Matrix4& root_transform) {
    const AnimatableSet* set = animation->animatable_set();
    if (set == nullptr || set->alignment_index() < 0) return;
    root_offset = kvr::Matrix4{};
    root_rotation = kvr::GQuat{};
    const int root = set->alignment_index();
    const kvr::Matrix4 here =
        inverse_of(kvr::Matrix4::from_rotation_translation(rotation(root), position(root)));
    root_offset = kvr::Matrix4::multiply(here, root_transform);
    root_rotation = rotation_of(root_offset);
}

void AnimationInstance::apply_transform(const kvr::Matrix4& matrix) {
    root_offset = kvr::Matrix4::multiply(root_offset, matrix);
    root_rotation = rotation_of(root_offset);
}

AnimationMixer::AnimationMixer(const AnimatableSet& set)
    : set_(&set), pose_(static_cast<std::size_t>(set.bone_count())) {}

AnimationMixer::~AnimationMixer() { clear(); }

int AnimationMixer::root_bone() const { return set_->alignment_index(); }

bool AnimationMixer::is_root_motion(int bone) const {
    return set_->bones()[static_cast<std::size_t>(bone)].root;
}

AnimationLayer& AnimationMixer::layer_at(int index) {
    while (static_cast<int>(layers_.size()) <= index) layers_.push_back(std::make_unique<AnimationLayer>());
    return *layers_[static_cast<std::size_t>(index)];
}

int AnimationMixer::play(int layer, AnimationBase& animation, float blend_time, float target_weight) {
    auto instance = std::make_unique<AnimationInstance>(animation, sink_, ++counter_);
    instance->ramp.target = target_weight;
    instance->ramp.duration = blend_time;
    if (blend_time == 0.0f) instance->ramp.value = target_weight;
    if (instance->sink != nullptr && animation.has_keys())
        animation.keys().fire_enter(*instance->sink, instance->strongest);
    refresh_root();
    if (root_bone() >= 0) instance->reanchor(root_transform_);
    AnimationLayer& into = layer_at(layer);
    into.instances.push_back(std::move(instance));
    into.ramp.fade_in(blend_time);
    return counter_;
}

void AnimationMixer::fade_out_layer(int layer, float rate) {
    AnimationLayer& faded = layer_at(layer);
    for (const auto& instance : faded.instances) instance->ramp.fade_out(rate);
    faded.ramp.fade_out(rate);
}

AnimationInstance* AnimationMixer::find_instance(int id) const {
    for (const auto& layer : layers_) {
        for (const auto& instance : layer->instances) {
            if (instance->id == id) return instance.get();
        }
    }
    return nullptr;
}

void AnimationMixer::set_instance_weight(int id, float target, float duration) {
    if (AnimationInstance* instance = find_instance(id)) instance->ramp.set_target(target, duration);
}

void AnimationMixer::loop_instance(int id) {
    if (AnimationInstance* instance = find_instance(id)) instance->wrap();
}

void AnimationMixer::set_owns_animation(int id) {
    if (AnimationInstance* instance = find_instance(id)) instance->owns_animation = true;
}

void AnimationMixer::update(float dt) {
    const float step = dt + pending_time_;
    pending_time_ = 0.0f;
    for (const auto& layer : layers_) {
        layer->total_weight = 0.0;
        auto& instances = layer->instances;
        for (auto it = instances.begin(); it != instances.end();) {
            AnimationInstance& instance = **it;
            instance.advance(step);
            if (!instance.ramp.finished_out()) {
                layer->total_weight += track_weight(instance);
                ++it;
            } else {
                instance.finish();
                it = instances.erase(it);
            }
        }
        layer->ramp.update(step);
    }
    for (int bone = 0; bone < static_cast<int>(pose_.size()); ++bone) {
        PoseEntry& entry = pose_[static_cast<std::size_t>(bone)];
        entry.set = false;
        if (!entry.enabled) continue;
        bool has_rotation = false;
        kvr::Vector3 position = entry.position;
        kvr::GQuat rotation = entry.rotation;
        const bool has_position = compose(bone, position, rotation, has_rotation);
        if (has_position) entry.position = position;
        if (has_rotation) entry.rotation = rotation;
        entry.set = has_position || has_rotation;
    }
    const int root = root_bone();
    if (root >= 0 && pose_[static_cast<std::size_t>(root)].set) {
        const PoseEntry& entry = pose_[static_cast<std::size_t>(root)];
        root_transform_ = kvr::Matrix4::from_rotation_translation(entry.rotation, entry.position);
        reanchor_all();
    }
    if (has_instances()) evaluated_ = true;
}

bool AnimationMixer::compose(int bone, kvr::Vector3& position, kvr::GQuat& rotation,
                             bool& has_rotation) const {
    WeightedPosition positions;
    WeightedRotation rotations;
    double remaining = 1.0;
    for (auto layer = layers_.rbegin(); layer != layers_.rend() && remaining > least_weight; ++layer) {
        if ((*layer)->total_weight == 0.0 || (*layer)->ramp.value == 0.0f) continue;
        const double share = channel_weight(**layer, bone) * remaining;
        if (share <= least_weight) continue;
        WeightedPosition layer_position;
        WeightedRotation layer_rotation;
        blend_layer(**layer, bone, layer_position, layer_rotation);
        if (layer_position.weight != 0.0) positions.add(layer_position.position, share);
        if (layer_rotation.weight != 0.0) rotations.add(layer_rotation.rotation, share);
        remaining -= share;
    }
    if (rotations.weight != 0.0) {
        rotation = rotations.rotation;
        has_rotation = true;
    }
    if (positions.weight == 0.0) return false;
    position = positions.position;
    return true;
}

kvr::Vector3 AnimationMixer::channel_position(int bone) {
    if (!evaluated_) update(0.0f);
    return pose_[static_cast<std::size_t>(bone)].position;
}

kvr::GQuat AnimationMixer::channel_rotation(int bone) {
    if (!evaluated_) update(0.0f);
    return pose_[static_cast<std::size_t>(bone)].rotation;
}

void AnimationMixer::reanchor_all() {
    for (const auto& layer : layers_) {
        for (const auto& instance : layer->instances) instance->reanchor(root_transform_);
    }
}

void AnimationMixer::refresh_root() {
    const int root = root_bone();
    if (root < 0 || !has_instances()) return;
    kvr::Vector3 position{root_transform_.m[3][0], root_transform_.m[3][1], root_transform_.m[3][2]};
    kvr::GQuat rotation = rotation_of(root_transform_);
    bool has_rotation = false;
    compose(root, position, rotation, has_rotation);
    root_transform_ = kvr::Matrix4::from_rotation_translation(rotation, position);
}

void AnimationMixer::set_root_transform(const kvr::Matrix4& matrix) {
    root_transform_ = matrix;
    reanchor_all();
}

void AnimationMixer::translate(const kvr::Vector3& offset) {
    for (const auto& layer : layers_) {
        for (const auto& instance : layer->instances) {
            instance->root_offset.m[3][0] += offset.x;
            instance->root_offset.m[3][1] += offset.y;
            instance->root_offset.m[3][2] += offset.z;
        }
    }
    for (int bone = 0; bone < static_cast<int>(pose_.size()); ++bone) {
        if (is_root_motion(bone))
            pose_[static_cast<std::size_t>(bone)].position =
                pose_[static_cast<std::size_t>(bone)].position + offset;
    }
    root_transform_.m[3][0] += offset.x;
    root_transform_.m[3][1] += offset.y;
    root_transform_.m[3][2] += offset.z;
}

void AnimationMixer::rotate(const kvr::GQuat& rotation) {
    kvr::Matrix4 turn = rotation.to_matrix();
    const int root = root_bone();
    if (root >= 0) {
        // About the root bone, not the origin.
        const kvr::Vector3 pivot = channel_position(root);
        kvr::Matrix4 linear = turn;
        linear.m[3][0] = linear.m[3][1] = linear.m[3][2] = 0.0f;
        const kvr::Vector3 turned = kvr::Vector3::transform(pivot, linear);
        turn.m[3][0] = pivot.x - turned.x;
        turn.m[3][1] = pivot.y - turned.y;
        turn.m[3][2] = pivot.z - turned.z;
    }
    for (const auto& layer : layers_) {
        for (const auto& instance : layer->instances) instance->apply_transform(turn);
    }
    for (int bone = 0; bone < static_cast<int>(pose_.size()); ++bone) {
        PoseEntry& entry = pose_[static_cast<std::size_t>(bone)];
        if (is_root_motion(bone)) entry.rotation = kvr::GQuat::multiply(rotation, entry.rotation);
    }
    const kvr::Vector3 translation{root_transform_.m[3][0], root_transform_.m[3][1], root_transform_.m[3][2]};
    root_transform_ = kvr::Matrix4::from_rotation_translation(
        kvr::GQuat::multiply(rotation, rotation_of(root_transform_)), translation);
}

void AnimationMixer::set_channel_enabled(int bone, bool enabled) {
    pose_[static_cast<std::size_t>(bone)].enabled = enabled;
}

void AnimationMixer::register_modifier(ModifierInstance& instance) {
    instance.fade_in();
    if (find_modifier(instance.modifier()) == nullptr) modifiers_.push_back(&instance);
}

void AnimationMixer::deactivate_modifier(const Modifier& modifier) {
    for (ModifierInstance* listed : modifiers_) {
        if (&listed->modifier() == &modifier) listed->fade_out();
    }
}

ModifierInstance* AnimationMixer::find_modifier(const Modifier& modifier) const {
    for (ModifierInstance* listed : modifiers_) {
        if (&listed->modifier() == &modifier) return listed;
    }
    return nullptr;
}

bool AnimationMixer::has_instances() const {
    return std::any_of(layers_.begin(), layers_.end(),
                       [](const auto& layer) { return !layer->instances.empty(); });
}

void AnimationMixer::clear() {
    modifiers_.clear();
    for (const auto& layer : layers_) {
        for (const auto& instance : layer->instances) instance->finish();
        layer->instances.clear();
    }
}

void AnimationMixer::set_key_sink(Trigger* sink) {
    sink_ = sink;
    for (const auto& layer : layers_) {
        for (const auto& instance : layer->instances) instance->sink = sink;
    }
}

}  // namespace animation

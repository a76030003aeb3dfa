#include "animation/sets/animation.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <variant>

#include "animation/animatable_set.h"
#include "animation/constant_table.h"
#include "animation/controller.h"
#include "animation/sets/animation_set.h"
#include "script/interned_name.h"
#include "utility/files/async_file_reader.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {

template <class Kind, class T>
void evaluate_as(const kvr::Controller* controller, float time, T* out) {
    if (controller != nullptr && controller->is_kind_of(Kind::class_id)) {
        static_cast<const Kind*>(controller)->evaluate(time, out);
    }
}

}  // namespace

Animation::Animation(AnimationSet& set) : set_(&set), animatable_set_(set.animatable_set()) {}

Animation::~Animation() {
    if (file_ != nullptr) AnimationFileCache::instance().release(*file_);
}

void Animation::read(const kvr::XMLNode& element) {
    element.read_id(name_, interned<"name">());
    kvr::read_finite_float(element, scale_, interned<"scale">(), "Animation");
    element.read_id(file_name_, interned<"file">());
    element.read_bool(loop_, interned<"loop">());
    element.read_int(blend_key_count_, interned<"blend">());
    element.read_id(blend_set_name_, interned<"blend_set">());
    element.read_bool(high_quality_, interned<"high_quality">());
    file_priority_ = kvr::AsyncFileReader::priority_from_name(
        element.parameter_id(interned<"file_priority">(), interned<"medium">()));
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != interned<"keys">()) continue;
        auto keys = std::make_unique<TriggerSet>();
        keys->load(*child, ReadContext{1.0f, true, &ConstantTable::none()});
        keys_ = std::move(keys);
    }
    if (file_ != nullptr) AnimationFileCache::instance().release(*file_);
    file_ = nullptr;
    file_ = &AnimationFileCache::instance().acquire(file_name_, file_priority_, set_->animatable_set(), loop_,
                                                    blend_key_count_, high_quality_);
}

void Animation::bind_channels() {
    if (file_ == nullptr) return;
    file_->load();
    const int bones = animatable_set_ != nullptr ? animatable_set_->bone_count() : 0;
    channels_.assign(static_cast<std::size_t>(bones), nullptr);
    for (int bone = 0; bone < bones; ++bone) {
        const int record = file_->record_index(animatable_set_->bones()[static_cast<std::size_t>(bone)].name);
        if (record >= 0)
            channels_[static_cast<std::size_t>(bone)] = &file_->records()[static_cast<std::size_t>(record)];
    }
}

void Animation::prepare() {
    bind_channels();
    if (animatable_set_ != nullptr && blend_set_name_ != idstring()) {
        blend_set_ = animatable_set_->blend_set(blend_set_name_);
    }
    root_delta_ = kvr::Matrix4();
    const int alignment = animatable_set_ != nullptr ? animatable_set_->alignment_index() : -1;
    if (alignment >= 0) {
        kvr::Vector3 p0;
        kvr::Vector3 p1;
        kvr::GQuat r0;
        kvr::GQuat r1;
        position(alignment, 0, 0.0f, p0);
        position(alignment, 0, length(), p1);
        rotation(alignment, 1, 0.0f, r0);
        rotation(alignment, 1, length(), r1);
        kvr::Matrix4 start = kvr::Matrix4::from_rotation_translation(r0, p0);
        start.invert();
        root_delta_ = kvr::Matrix4::multiply(start, kvr::Matrix4::from_rotation_translation(r1, p1));
        for (int row = 0; row < 3; ++row) root_delta_.m[row][3] = 0.0f;
        root_delta_.m[3][3] = 1.0f;
        // Each wrap of a loop carries the delta into the unit's place: a
        // travel past the float range (finite scales whose product or whose
        // scaled keys overflow) would make that place NaN for good.
        if (!kvr::Matrix4::is_finite(root_delta_)) {
            std::fprintf(stderr,
                         "[Animation] \"%s\" of file \"%s\": its root travels past the float range over one "
                         "pass (scale %g); it moves no root\n",
                         name_.text().c_str(), file_name_.text().c_str(), static_cast<double>(position_scale()));
            root_delta_ = kvr::Matrix4();
        }
    }
    prepared_ = true;
}

const kvr::Controller* Animation::controller(int bone, int channel) const {
    if (bone < 0 || static_cast<std::size_t>(bone) >= channels_.size()) return nullptr;
    const AnimationFile::ChannelRecord* record = channels_[static_cast<std::size_t>(bone)];
    return record != nullptr ? record->controller(channel) : nullptr;
}

float Animation::position_scale() const { return set_->scale() * scale_; }

void Animation::rotation(int bone, int channel, float time, kvr::GQuat& out) const {
    evaluate_as<kvr::TRotationController>(controller(bone, channel), time, &out);
}

void Animation::position(int bone, int channel, float time, kvr::Vector3& out) const {
    const kvr::Controller* c = controller(bone, channel);
    if (c == nullptr || !c->is_kind_of(kvr::TVector3Controller::class_id)) return;
    static_cast<const kvr::TVector3Controller*>(c)->evaluate(time, &out);
    const float factor = position_scale();
    out.x *= factor;
    out.y *= factor;
    out.z *= factor;
}

void Animation::channel_value(int bone, int channel, float time, float& out) const {
    const kvr::Controller* c = controller(bone, channel);
    if (c == nullptr || !c->is_kind_of(kvr::TFloatController::class_id)) return;
    static_cast<const kvr::TFloatController*>(c)->evaluate(time, &out);
    out *= position_scale();
}

void Animation::channel_output(int bone, int channel, float time, ChannelOutput out) const {
    const kvr::Controller* c = controller(bone, channel);
    std::visit(
        [&](auto* target) {
            using T = std::remove_pointer_t<decltype(target)>;
            if (target == nullptr) return;
            if constexpr (std::is_same_v<T, float>) evaluate_as<kvr::TFloatController>(c, time, target);
            if constexpr (std::is_same_v<T, kvr::Vector2>)
                evaluate_as<kvr::TVector2Controller>(c, time, target);
            if constexpr (std::is_same_v<T, kvr::Vector3>)
                evaluate_as<kvr::TVector3Controller>(c, time, target);
            if constexpr (std::is_same_v<T, kvr::GQuat>)
                evaluate_as<kvr::TRotationController>(c, time, target);
        },
        out);
}

float Animation::object_weight(int bone) const {
    return blend_set_ != nullptr ? blend_set_->weight(bone) : 1.0f;
}

float Animation::length() const { return file_ != nullptr ? file_->end_time() : 0.0f; }

}  // namespace animation

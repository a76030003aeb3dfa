#include "render/custom_sp.h"

#include "script/member_conversion.h"
#include "script/vector_classes.h"

namespace kvr {

const std::vector<Vector3>& CustomSP::vector3_array(idstring /*name*/) {
    static const std::vector<Vector3> empty;
    return empty;
}

const std::vector<Matrix4>& CustomSP::matrix4_array(idstring /*name*/) {
    static const std::vector<Matrix4> empty;
    return empty;
}

const std::vector<float>& CustomSP::scalar_array(idstring /*name*/) {
    static const std::vector<float> empty;
    return empty;
}

float CustomSP::float_value(idstring /*name*/) { return 0.0f; }

const Vector3& CustomSP::vector_value(idstring /*name*/) { return Vector3::zero(); }

const Matrix4& CustomSP::matrix_value(idstring /*name*/) { return Matrix4::identity(); }

Texture* CustomSP::texture_value(idstring /*name*/) { return nullptr; }

Texture* CustomSP::reference_value(idstring /*name*/) { return nullptr; }

std::int32_t CustomSP::state_value(idstring /*name*/) { return 0; }

void CustomShaderParameterSource::register_members(script::MemberSet& /*set*/) {}

CustomShaderParameterSource::Variable& CustomShaderParameterSource::fresh(idstring name, std::int32_t kind) {
    Variable& variable = variables_[name];
    variable = Variable();
    variable.kind = kind;
    return variable;
}

void CustomShaderParameterSource::set_float(idstring name, float value) {
    fresh(name, custom_kind::float_value).number = value;
}

void CustomShaderParameterSource::set_vector(idstring name, const Vector3& value) {
    fresh(name, custom_kind::vector).vector = value;
}

void CustomShaderParameterSource::set_matrix(idstring name, const Matrix4& value) {
    fresh(name, custom_kind::matrix).matrix = value;
}

void CustomShaderParameterSource::set_texture(idstring name, Texture* texture) {
    fresh(name, custom_kind::texture).texture = texture;
}

void CustomShaderParameterSource::set_reference(idstring name, Texture* texture) {
    fresh(name, custom_kind::reference).texture = texture;
}

void CustomShaderParameterSource::set_variable(idstring name, const script::ScriptValue& value) {
    if (value.is(script::ClassVector3::instance()))
        set_vector(name, script::detail::Param<Vector3>::get(value));
    else
        set_float(name, script::detail::Param<float>::get(value));
}

void CustomShaderParameterSource::remove_variable(idstring name) { variables_.erase(name); }

const CustomShaderParameterSource::Variable* CustomShaderParameterSource::find(idstring name,
                                                                               std::int32_t kind) const {
    const auto found = variables_.find(name);
    return found != variables_.end() && found->second.kind == kind ? &found->second : nullptr;
}

float CustomShaderParameterSource::float_value(idstring name) {
    const Variable* variable = find(name, custom_kind::float_value);
    return variable != nullptr ? variable->number : CustomSP::float_value(name);
}

const Vector3& CustomShaderParameterSource::vector_value(idstring name) {
    const Variable* variable = find(name, custom_kind::vector);
    return variable != nullptr ? variable->vector : CustomSP::vector_value(name);
}

const Matrix4& CustomShaderParameterSource::matrix_value(idstring name) {
    const Variable* variable = find(name, custom_kind::matrix);
    return variable != nullptr ? variable->matrix : CustomSP::matrix_value(name);
}

Texture* CustomShaderParameterSource::texture_value(idstring name) {
    const Variable* variable = find(name, custom_kind::texture);
    return variable != nullptr ? variable->texture : nullptr;
}

Texture* CustomShaderParameterSource::reference_value(idstring name) {
    const Variable* variable = find(name, custom_kind::reference);
    return variable != nullptr ? variable->texture : nullptr;
}

std::int32_t CustomShaderParameterSource::value_kind(idstring name) {
    const auto found = variables_.find(name);
    return found == variables_.end() ? custom_kind::not_provided : found->second.kind;
}

bool CustomSPCombiner::add_source(CustomSP* source) {
    if (source == nullptr) return false;
    sources_.push_back(source);
    return true;
}

void CustomSPCombiner::remove_source(CustomSP* source) {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i] != source) continue;
        sources_[i] = sources_.back();
        sources_.pop_back();
        cache_.clear();
        return;
    }
}

CustomSP* CustomSPCombiner::answering(idstring name) {
    if (const auto cached = cache_.find(name); cached != cache_.end()) return sources_[cached->second];
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i]->value_kind(name) == custom_kind::not_provided) continue;
        cache_.emplace(name, static_cast<std::uint32_t>(i));
        return sources_[i];
    }
    return nullptr;
}

const std::vector<Vector3>& CustomSPCombiner::vector3_array(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->vector3_array(name) : CustomSP::vector3_array(name);
}

const std::vector<Matrix4>& CustomSPCombiner::matrix4_array(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->matrix4_array(name) : CustomSP::matrix4_array(name);
}

const std::vector<float>& CustomSPCombiner::scalar_array(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->scalar_array(name) : CustomSP::scalar_array(name);
}

float CustomSPCombiner::float_value(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->float_value(name) : CustomSP::float_value(name);
}

const Vector3& CustomSPCombiner::vector_value(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->vector_value(name) : CustomSP::vector_value(name);
}

const Matrix4& CustomSPCombiner::matrix_value(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->matrix_value(name) : CustomSP::matrix_value(name);
}

Texture* CustomSPCombiner::texture_value(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->texture_value(name) : nullptr;
}

Texture* CustomSPCombiner::reference_value(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->reference_value(name) : nullptr;
}

std::int32_t CustomSPCombiner::state_value(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->state_value(name) : 0;
}

std::int32_t CustomSPCombiner::value_kind(idstring name) {
    CustomSP* source = answering(name);
    return source != nullptr ? source->value_kind(name) : custom_kind::not_provided;
}

}  // namespace kvr

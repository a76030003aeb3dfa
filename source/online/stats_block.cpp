#include "online/stats_block.h"

#include <utility>

#include "script/interned_name.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "script/string_class.h"

namespace kvr {

using script::ScriptList;
using script::ScriptMap;
using script::ScriptVector;
using script::ScriptValue;
using script::idstring;

// The base operations.

void StatsBlock::Value::set_number(float x) { assign(ScriptValue::from_number(x)); }
float StatsBlock::Value::get_number() const { return to_script_value().to_number(); }
void StatsBlock::Value::set_bool(bool b) { assign(ScriptValue::from_bool(b)); }
bool StatsBlock::Value::get_bool() const { return to_script_value().to_bool(); }
void StatsBlock::Value::set_string(const std::string& text) { assign(ScriptValue::from_string(text)); }
std::string StatsBlock::Value::get_string() const { return to_script_value().to_string(); }
void StatsBlock::Value::assign(const ScriptValue&) {}
ScriptValue StatsBlock::Value::to_script_value() const { return {}; }

// The seven kinds.

class StatsBlock::NumberValue final : public Value {
public:
    explicit NumberValue(idstring name, float x = 0.0f) : Value(name), x_(x) {}
    std::int32_t kind() const override { return kind_number; }
    void set_number(float x) override { x_ = x; }
    float get_number() const override { return x_; }
    void assign(const ScriptValue& value) override { x_ = value.to_number(); }
    ScriptValue to_script_value() const override { return ScriptValue::from_number(x_); }
    void* data() override { return &x_; }
    std::unique_ptr<Value> copy() const override { return std::make_unique<NumberValue>(name(), x_); }

private:
    float x_;
};

class StatsBlock::StringValue final : public Value {
public:
    explicit StringValue(idstring name, std::string text = {}) : Value(name), text_(std::move(text)) {}
    std::int32_t kind() const override { return kind_string; }
    void set_string(const std::string& text) override { text_ = text; }
    std::string get_string() const override { return text_; }
    void assign(const ScriptValue& value) override { text_ = value.to_string(); }
    ScriptValue to_script_value() const override { return ScriptValue::from_string(text_); }
    void* data() override { return &text_; }
    std::unique_ptr<Value> copy() const override { return std::make_unique<StringValue>(name(), text_); }

private:
    std::string text_;
};

class StatsBlock::BoolValue final : public Value {
public:
    explicit BoolValue(idstring name, bool b = false) : Value(name), b_(b) {}
    std::int32_t kind() const override { return kind_boolean; }
    void set_bool(bool b) override { b_ = b; }
    bool get_bool() const override { return b_; }
    void assign(const ScriptValue& value) override { b_ = value.to_bool(); }
    ScriptValue to_script_value() const override { return ScriptValue::from_bool(b_); }
    void* data() override { return &b_; }
    std::unique_ptr<Value> copy() const override { return std::make_unique<BoolValue>(name(), b_); }

private:
    bool b_;
};

class StatsBlock::ObjectValue final : public Value {
public:
    explicit ObjectValue(idstring name, ScriptValue value = {}) : Value(name), value_(std::move(value)) {}
    std::int32_t kind() const override { return kind_object; }
    void assign(const ScriptValue& value) override { value_ = value; }
    ScriptValue to_script_value() const override { return value_; }
    std::unique_ptr<Value> copy() const override { return std::make_unique<ObjectValue>(name(), value_); }

private:
    ScriptValue value_;
};

namespace {

// A list, vector or map that belongs to the value: never script-owned, also
// when copied from a script's container, and gone with the value.
template <class Derived, class Container, std::int32_t Kind>
class ContainerValue : public StatsBlock::Value {
public:
    explicit ContainerValue(idstring name, std::unique_ptr<Container> container = nullptr)
        : Value(name), container_(container ? std::move(container) : std::make_unique<Container>(false)) {}

    std::int32_t kind() const override { return Kind; }
    // The copy is made before the old container goes: the value may be a
    // reference to it.
    void assign(const ScriptValue& value) override {
        if (const Container* source = script::to_native<Container>(value)) {
            container_ = std::make_unique<Container>(*source, false);
        }
    }
    ScriptValue to_script_value() const override { return container_->make_value(); }
    std::unique_ptr<StatsBlock::Value> copy() const override {
        return std::make_unique<Derived>(name(), std::make_unique<Container>(*container_, false));
    }

private:
    std::unique_ptr<Container> container_;
};

}  // namespace

class StatsBlock::ListValue final : public ContainerValue<ListValue, ScriptList, kind_list> {
    using ContainerValue::ContainerValue;
};
class StatsBlock::VectorValue final : public ContainerValue<VectorValue, ScriptVector, kind_vector> {
    using ContainerValue::ContainerValue;
};
class StatsBlock::MapValue final : public ContainerValue<MapValue, ScriptMap, kind_map> {
    using ContainerValue::ContainerValue;
};

namespace {

std::unique_ptr<StatsBlock::Value> make_value_of_kind(idstring name, std::int32_t kind) {
    switch (kind) {
    case StatsBlock::kind_number:
        return std::make_unique<StatsBlock::NumberValue>(name);
    case StatsBlock::kind_string:
        return std::make_unique<StatsBlock::StringValue>(name);
    case StatsBlock::kind_boolean:
        return std::make_unique<StatsBlock::BoolValue>(name);
    case StatsBlock::kind_object:
        return std::make_unique<StatsBlock::ObjectValue>(name);
    case StatsBlock::kind_list:
        return std::make_unique<StatsBlock::ListValue>(name);
    case StatsBlock::kind_vector:
        return std::make_unique<StatsBlock::VectorValue>(name);
    case StatsBlock::kind_map:
        return std::make_unique<StatsBlock::MapValue>(name);
    default:
        return nullptr;
    }
}

// Throws unless the value is one that scripts may write into a value of
// the kind. Numbers, strings and booleans take any value by its conversion
// ("7" stores 7 in a number, a text that is no number is said); containers
// take only their own kind.
void check_script_kind(const StatsBlock& block, const StatsBlock::Value& target, const ScriptValue& value) {
    switch (target.kind()) {
    case StatsBlock::kind_number:
        script::number_argument(value, "for the number \"" + target.name().text() +
                                           "\" of the stats block \"" + block.name().text() + "\"");
        return;
    case StatsBlock::kind_list:
        if (!value.cast_to(ScriptList::class_id))
            script::detail::throw_not_of_type(ScriptList::script_name, value);
        return;
    case StatsBlock::kind_vector:
        if (!value.cast_to(ScriptVector::class_id))
            script::detail::throw_not_of_type(ScriptVector::script_name, value);
        return;
    case StatsBlock::kind_map:
        if (!value.cast_to(ScriptMap::class_id))
            script::detail::throw_not_of_type(ScriptMap::script_name, value);
        return;
    default:
        return;
    }
}

}  // namespace

// The block.

StatsBlock::StatsBlock() : layout_(new Layout) {}

StatsBlock::StatsBlock(const StatsBlock& source)
    : Class(source),
      write_protected_(source.write_protected_),
      layout_(source.layout_),
      values_(copy_values(source.values_)) {
    ++layout_->use_count;
}

StatsBlock::~StatsBlock() {
    // Dropping the values may release the last script reference to the
    // block itself (an object value holding it): it must not delete itself
    // again from on_unregistered.
    script_owned_ = false;
    values_.clear();
    release(layout_);
}

StatsBlock::Values StatsBlock::copy_values(const Values& values) {
    Values copies;
    copies.reserve(values.size());
    for (const auto& value : values) copies.push_back(value->copy());
    return copies;
}

void StatsBlock::release(Layout* layout) {
    if (--layout->use_count == 0) delete layout;
}

void StatsBlock::copy_from(const StatsBlock& source) {
    if (&source == this) return;
    Values copies = copy_values(source.values_);
    // The old values go last: one of them may hold the last reference to
    // the source.
    ++source.layout_->use_count;
    release(layout_);
    layout_ = source.layout_;
    set_name(source.name());
    write_protected_ = source.write_protected_;
    values_.swap(copies);
}

std::int32_t StatsBlock::add_value(idstring name, std::int32_t kind) {
    if (layout_->locked) return -1;
    std::unique_ptr<Value> value = make_value_of_kind(name, kind);
    if (!value) return -1;
    values_.push_back(std::move(value));
    return value_count() - 1;
}

StatsBlock::Value* StatsBlock::at(std::int32_t index) const {
    if (index < 0 || index >= value_count()) return nullptr;
    return values_[static_cast<std::size_t>(index)].get();
}

std::int32_t StatsBlock::find_value(idstring name) const {
    if (values_.size() > 5) {
        const script::MemberFactory* const member = layout_->members.factory(name);
        return member ? member->member_id() : -1;
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (values_[i]->name() == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

StatsBlock::Value* StatsBlock::find_of_kind(idstring name, std::int32_t kind) const {
    Value* const value = at(find_value(name));
    return value && value->kind() == kind ? value : nullptr;
}

std::int32_t StatsBlock::find_value_of_kind(idstring name, std::int32_t kind) const {
    const std::int32_t index = find_value(name);
    const Value* const value = at(index);
    return value && value->kind() == kind ? index : -1;
}

float* StatsBlock::find_number(idstring name) const {
    Value* const value = find_of_kind(name, kind_number);
    return value ? static_cast<float*>(value->data()) : nullptr;
}

bool* StatsBlock::find_bool(idstring name) const {
    Value* const value = find_of_kind(name, kind_boolean);
    return value ? static_cast<bool*>(value->data()) : nullptr;
}

std::string* StatsBlock::find_string(idstring name) const {
    Value* const value = find_of_kind(name, kind_string);
    return value ? static_cast<std::string*>(value->data()) : nullptr;
}

float StatsBlock::get_number(idstring name) const {
    const float* const x = find_number(name);
    return x ? *x : -1.0f;
}

bool StatsBlock::get_bool(idstring name) const {
    const bool* const b = find_bool(name);
    return b ? *b : false;
}

std::string StatsBlock::get_string(idstring name) const {
    const std::string* const text = find_string(name);
    return text ? *text : std::string();
}

ScriptValue StatsBlock::get_value(std::int32_t index) const {
    const Value* const value = at(index);
    return value ? value->to_script_value() : ScriptValue();
}

void StatsBlock::set_value(std::int32_t index, const ScriptValue& script_value) {
    Value* const value = at(index);
    if (value && !write_protected_) value->assign(script_value);
}

void StatsBlock::set_number_at(std::int32_t index, float x) {
    if (Value* const value = at(index)) value->set_number(x);
}

void StatsBlock::set_int_at(std::int32_t index, std::int32_t n) { set_number_at(index, static_cast<float>(n)); }

void StatsBlock::set_bool_at(std::int32_t index, bool b) {
    if (Value* const value = at(index)) value->set_bool(b);
}

void StatsBlock::set_string_at(std::int32_t index, const std::string& text) {
    if (Value* const value = at(index)) value->set_string(text);
}

void StatsBlock::set_text_at(std::int32_t index, const char* text) {
    if (Value* const value = at(index)) value->set_string(text ? std::string(text) : std::string());
}

void StatsBlock::assign_number_at(std::int32_t index, float x) {
    if (Value* const value = at(index)) value->assign(ScriptValue::from_number(x));
}

void StatsBlock::assign_bool_at(std::int32_t index, bool b) {
    if (Value* const value = at(index)) value->assign(ScriptValue::from_bool(b));
}

void StatsBlock::assign_string_at(std::int32_t index, const std::string& text) {
    if (Value* const value = at(index)) value->assign(ScriptValue::from_string(text));
}

float StatsBlock::get_number_at(std::int32_t index) const {
    const Value* const value = at(index);
    return value ? value->get_number() : -1.0f;
}

bool StatsBlock::get_bool_at(std::int32_t index) const {
    const Value* const value = at(index);
    return value ? value->get_bool() : false;
}

std::string StatsBlock::get_string_at(std::int32_t index) const {
    const Value* const value = at(index);
    return value ? value->get_string() : std::string();
}

void* StatsBlock::value_data_at(std::int32_t index) const {
    Value* const value = at(index);
    return value ? value->data() : nullptr;
}

idstring StatsBlock::name_at(std::int32_t index) const {
    const Value* const value = at(index);
    return value ? value->name() : script::interned<"error">();
}

std::int32_t StatsBlock::value_type_at(std::int32_t index) const {
    const Value* const value = at(index);
    return value ? value->kind() : invalid_kind;
}

bool StatsBlock::compare(const StatsBlock& other) const {
    if (values_.size() != other.values_.size()) return false;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const Value& a = *values_[i];
        const Value& b = *other.values_[i];
        if (a.kind() != b.kind() || a.name() != b.name()) return false;
        if (!a.to_script_value().equals(b.to_script_value()).to_bool()) return false;
    }
    return true;
}

void StatsBlock::assign(const StatsBlock& other) {
    // Assigning a block to itself would only replace its containers by
    // copies, which script references to them would see destroyed.
    if (&other == this || values_.size() != other.values_.size()) return;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        Value& target = *values_[i];
        const Value& source = *other.values_[i];
        if (target.kind() != source.kind() || target.name() != source.name()) return;
        target.assign(source.to_script_value());
    }
}

StatsBlock* StatsBlock::make_new() const { return new StatsBlock(*this); }

StatsBlock* StatsBlock::make_new_for_script() const {
    auto* const copy = new StatsBlock(*this);
    copy->script_owned_ = true;
    return copy;
}

ScriptMap* StatsBlock::get_values_as_map() const {
    auto map = std::make_unique<ScriptMap>(true);
    for (const auto& value : values_) map->insert(ScriptValue::from_idstring(value->name()), value->to_script_value());
    return map.release();
}

std::vector<std::pair<std::int32_t, ScriptValue>> StatsBlock::map_writes(const ScriptMap& map) const {
    std::vector<std::pair<std::int32_t, ScriptValue>> writes;
    for (const auto& [key, value] : map.entries()) {
        const std::int32_t index = find_value(key.to_id());
        if (at(index)) writes.emplace_back(index, value);
    }
    return writes;
}

// The writes are gathered first: the map may be one of the block's own,
// which a write replaces.
void StatsBlock::set_values_from_map(const ScriptMap& map) {
    for (const auto& [index, value] : map_writes(map)) set_value(index, value);
}

void StatsBlock::set_value_from_script(std::int32_t index, ScriptValue value) {
    const Value* const target = at(index);
    if (!target) return;
    check_script_kind(*this, *target, value);
    set_value(index, value);
}

void StatsBlock::set_values_from_script_map(ScriptMap* map) {
    if (!map) return;
    const auto writes = map_writes(*map);
    for (const auto& [index, value] : writes) check_script_kind(*this, *at(index), value);
    for (const auto& [index, value] : writes) set_value(index, value);
}

std::string StatsBlock::description() const { return "<Statsblock:" + name().text() + ">"; }

void StatsBlock::on_unregistered() {
    if (script_owned_) delete this;
}

}  // namespace kvr

#include "xml/xml_node.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/math/color.h"
#include "utility/text/ascii.h"
#include "utility/text/near_name.h"
#include "xml/read_record.h"
#include "xml/xml_node_iterator.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

const std::string empty_text;

// The kind that the typed reader looking a parameter up takes it as, for
// the read recording (read_record.h); a plain look-up takes text.
thread_local ReadKind asked_kind = ReadKind::text;

const std::string* find_as(const XMLNode& node, script::idstring name, ReadKind kind) {
    asked_kind = kind;
    const std::string* const value = node.find_parameter(name, nullptr);
    asked_kind = ReadKind::text;
    return value;
}

}  // namespace

const XMLMacro XMLNode::no_macro;

XMLNode::ChildIterator::ChildIterator(XMLNode* const* position, std::int32_t mask, const XMLNode* owner)
    : position_(position), mask_(mask), owner_(owner) {
    skip();
}

XMLNode::ChildIterator& XMLNode::ChildIterator::operator++() {
    ++position_;
    skip();
    return *this;
}

void XMLNode::ChildIterator::skip() {
    XMLNode* const* end = owner_->children_.data() + owner_->children_.size();
    while (position_ != end && ((*position_)->kind_ & mask_) == 0) ++position_;
}

XMLNode::XMLNode() = default;

XMLNode::XMLNode(const XMLNode& other) : Class(other) {
    read_only_ = other.read_only_;
    assign(other);
}

XMLNode& XMLNode::operator=(const XMLNode& other) {
    if (this != &other) assign(other);
    return *this;
}

XMLNode::~XMLNode() {
    if (InstanceList<XMLNodeIterator>::head() != nullptr) XMLNodeIterator::forget(this);
    // The node goes itself: its children go with it, at once. A large tree
    // is mostly out of the cache by then: the children's fields (their
    // lists lie in the second line) are asked for together rather than
    // one child after the other.
    for (const XMLNode* child : children_) {
        __builtin_prefetch(child);
        __builtin_prefetch(reinterpret_cast<const char*>(child) + 64);
    }
    if (!parameters_.empty()) __builtin_prefetch(parameters_.data());
    for (XMLNode* child : children_) delete child;
}

void XMLNode::take(XMLNode& other) {
    read_ = false;
    read_parameters_ = 0;
    kind_ = other.kind_;
    name_ = other.name_;
    parameters_ = std::move(other.parameters_);
    read_only_ = other.read_only_;
    text_ = std::move(other.text_);
    line_ = other.line_;
    source_ = other.source_;
    destroy_children();
    children_ = std::move(other.children_);
    other.children_.clear();
}

void XMLNode::assign(const XMLNode& other) {
    // Whoever copies a node hands it on whole (kept for scripts, or read
    // later): none of it is left unread. The copy starts unmarked.
    other.read_ = true;
    other.read_parameters_ = ~std::uint64_t{0};
    // Copy first: `other` may be below this node.
    std::vector<XMLNode*> copies;
    copies.reserve(other.children_.size());
    try {
        for (const XMLNode* child : other.children_) {
            copies.push_back(nullptr);
            copies.back() = new XMLNode(*child);
            copies.back()->parent_ = this;
        }
    } catch (...) {
        for (XMLNode* copy : copies) delete copy;
        throw;
    }
    kind_ = other.kind_;
    name_ = other.name_;
    parameters_ = other.parameters_;
    read_only_ = other.read_only_;
    text_ = other.text_;
    line_ = other.line_;
    source_ = other.source_;
    read_ = false;
    read_parameters_ = 0;
    destroy_children();
    children_ = std::move(copies);
}

void XMLNode::destroy_children() {
    if (children_.empty()) return;
    // A script may be inside a member of one of them (a for_each whose
    // function had this node cleared, as "reload_levels_xml" clears the
    // levels document): they end now, and their memory goes at the safe
    // point.
    std::vector<XMLNode*> children;
    children.swap(children_);
    for (XMLNode* child : children) child->retire_tree();
    script::at_safe_point([children = std::move(children)] {
        for (XMLNode* child : children) delete child;
    });
}

void XMLNode::clear() {
    if (read_only_) return;
    destroy_children();
    kind_ = none;
    name_ = idstring();
    text_.clear();
    parameters_.clear();
    read_parameters_ = 0;
}

void XMLNode::add_child_copy(const XMLNode& node) {
    auto copy = std::make_unique<XMLNode>(node);
    copy->parent_ = this;
    copy->set_read_only(read_only_);
    children_.push_back(nullptr);
    children_.back() = copy.release();
}

void XMLNode::set_read_only(bool flag) {
    read_only_ = flag;
    for (XMLNode* child : children_) child->set_read_only(flag);
}

void XMLNode::set_name(idstring name) {
    if (!read_only_) name_ = name;
}

XMLNode::idstring XMLNode::name_id() const {
    return kind_ == text_node ? script::interned<"#text">() : name_;
}

XMLNode* XMLNode::child(std::int32_t index) const {
    read_ = true;
    if (index < 0 || index >= num_children()) return nullptr;
    return children_[static_cast<std::size_t>(index)];
}

XMLNode::ChildIterator XMLNode::children_begin(std::int32_t mask) const {
    read_ = true;
    return ChildIterator(children_.data(), mask, this);
}

XMLNode::ChildIterator XMLNode::children_end() const {
    return ChildIterator(children_.data() + children_.size(), 0, this);
}

std::string XMLNode::collect_text() const {
    read_ = true;
    if (kind_ == text_node) return text_;
    std::string text;
    for (auto it = children_begin(element | text_node); it != children_end(); ++it) {
        text += it->kind_ == text_node ? it->text_ : it->collect_text();
    }
    return text;
}

std::string XMLNode::location_text() const { return source_.text() + "(" + std::to_string(line_) + ")"; }

bool XMLNode::has_parameter_id(idstring name) const { return find_parameter(name, nullptr) != nullptr; }

const std::string* XMLNode::find_parameter(idstring name, const std::string* fallback) const {
    read_ = true;
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        if (parameters_[i].first == name) {
            if (i < 64) read_parameters_ |= std::uint64_t{1} << i;
            if (read_recording()) record_read(*this, name, asked_kind, true);
            return &parameters_[i].second;
        }
    }
    XMLReadCheck::note_asked(name_, name);
    if (read_recording()) record_read(*this, name, asked_kind, false);
    return fallback;
}

script::idstring XMLNode::take_near_unread_parameter(script::idstring name) const {
    std::vector<std::string_view> unread;
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        if (!parameter_was_read(i) && parameters_[i].first != name)
            unread.push_back(parameters_[i].first.text());
    }
    const std::string near = nearest_name(name.text(), unread);
    if (near.empty()) return {};
    for (std::size_t i = 0; i < parameters_.size() && i < 64; ++i) {
        if (parameters_[i].first.text() == near) read_parameters_ |= std::uint64_t{1} << i;
    }
    return script::idstring(near);
}

bool XMLNode::has_parameter(const std::string& name) const { return has_parameter_id(idstring(name)); }

const std::string& XMLNode::parameter(const std::string& name) const {
    return *find_parameter(idstring(name), &empty_text);
}

void XMLNode::mark_tree_read() const {
    std::vector<const XMLNode*> nodes{this};
    while (!nodes.empty()) {
        const XMLNode* const node = nodes.back();
        nodes.pop_back();
        node->read_ = true;
        node->read_parameters_ = ~std::uint64_t{0};
        nodes.insert(nodes.end(), node->children_.begin(), node->children_.end());
    }
}

void XMLNode::set_parameter(idstring name, std::string value) {
    for (auto& [id, old_value] : parameters_) {
        if (id == name) {
            old_value = std::move(value);
            return;
        }
    }
    parameters_.emplace_back(name, std::move(value));
}

bool XMLNode::read_string(std::string& out, idstring name) const {
    const std::string* value = find_parameter(name, nullptr);
    if (value != nullptr) out = *value;
    return value != nullptr;
}

void XMLNode::warn_unread(idstring name, const std::string& value, const std::string& what) const {
    // A value of a broken file may be long: enough of it to find it.
    constexpr std::size_t shown = 60;
    const std::string quoted = value.size() > shown ? value.substr(0, shown) + "..." : value;
    script::warn("XML", name.text() + "=\"" + quoted + "\" " + what,
                 source_.empty() ? script::calling_position() : location_text());
}

bool XMLNode::read_int(std::int32_t& out, idstring name, NumberRange<std::int32_t> range) const {
    const std::string* value = find_as(*this, name, ReadKind::number);
    if (value == nullptr) return false;
    const NumberReading<std::int32_t> reading = read_int32_number(*value, range);
    if (!reading) {
        warn_unread(name, *value, number_fault_text(reading, range) + "; it is ignored");
        return false;
    }
    out = reading.value;
    return true;
}

bool XMLNode::read_long(std::int32_t& out, idstring name) const { return read_int(out, name); }

bool XMLNode::read_hex(std::uint32_t& out, idstring name) const {
    const std::string* value = find_as(*this, name, ReadKind::number);
    if (value == nullptr) return false;
    const NumberReading<std::uint32_t> reading = read_hex32_number(*value);
    if (!reading) {
        warn_unread(name, *value, "is not a hexadecimal number of 32 bits; it is ignored");
        return false;
    }
    out = reading.value;
    return true;
}

bool XMLNode::read_float(float& out, idstring name, NumberRange<float> range) const {
    const std::string* value = find_as(*this, name, ReadKind::number);
    if (value == nullptr) return false;
    const NumberReading<float> reading = read_float_number(*value, range);
    if (!reading) {
        warn_unread(name, *value, number_fault_text(reading, range) + "; it is ignored");
        return false;
    }
    out = reading.value;
    return true;
}

bool XMLNode::read_bool(bool& out, idstring name) const {
    const std::string* value = find_as(*this, name, ReadKind::flag);
    if (value == nullptr) return false;
    out = *value == "true";
    if (!out && *value != "false") warn_unread(name, *value, "is neither true nor false; it reads as false");
    return true;
}

bool XMLNode::read_id(idstring& out, idstring name) const {
    const std::string* value = find_parameter(name, nullptr);
    if (value != nullptr) out = idstring(*value);
    return value != nullptr;
}

bool XMLNode::read_floats(float* out, std::size_t most, idstring name, std::size_t& count) const {
    const std::string* value = find_as(*this, name, ReadKind::number);
    if (value == nullptr) return false;
    const NumberFault fault = read_float_list(*value, out, most, count);
    if (fault == NumberFault::none) return true;
    warn_unread(name, *value, float_list_fault_text(most) + "; it is ignored");
    return false;
}

bool XMLNode::read_vector2(float& x, float& y, idstring name) const {
    float read[2];
    std::size_t count = 0;
    if (!read_floats(read, 2, name, count)) return false;
    x = read[0];
    y = count == 2 ? read[1] : read[0];
    return true;
}

bool XMLNode::read_vector3(Vector3& out, idstring name) const {
    float read[3] = {out.x, out.y, out.z};
    std::size_t count = 0;
    if (!read_floats(read, 3, name, count)) return false;
    out = Vector3{read[0], read[1], read[2]};
    return true;
}

bool XMLNode::read_color_attribute(Color& out, idstring name) const {
    const std::string* value = find_as(*this, name, ReadKind::number);
    if (value == nullptr) return false;
    // The colour reader takes what it can ("1 nan 0", "ff00gg" as ff00):
    // only a text that is wholly one of its forms goes to it.
    const bool numbers = std::any_of(value->begin(), value->end(), is_ascii_blank);
    float components[4];
    std::size_t count = 0;
    if (numbers ? read_float_list(*value, components, 4, count) != NumberFault::none
                : !read_hex32_number(*value)) {
        warn_unread(name, *value,
                    "is not a colour (hexadecimal digits, or 1 to 4 finite numbers); it is ignored");
        return false;
    }
    out = parse_color_text(*value, false);
    return true;
}

bool XMLNode::get_color(std::uint32_t& argb, idstring name) const {
    Color color;
    if (!read_color_attribute(color, name)) return false;
    argb = color.to_argb();
    return true;
}

XMLNode::idstring XMLNode::parameter_id(idstring name, idstring fallback) const {
    const std::string* value = find_parameter(name, nullptr);
    return value != nullptr ? idstring(*value) : fallback;
}

void XMLNode::on_unregistered() {
    // The document holds this node as its root. Scripts may be inside a
    // member of one of its nodes (a for_each's function let go of the root):
    // its nodes end now and read void, its memory goes at the safe point.
    if (owned_document_ == nullptr) return;
    XMLParser* const document = std::exchange(owned_document_, nullptr);
    retire_tree();
    script::at_safe_point([document] { delete document; });
}

void XMLNode::dispose_tree(std::unique_ptr<XMLNode> root) {
    if (root == nullptr) return;
    root->retire_tree();
    script::at_safe_point([node = root.release()] { delete node; });
}

void XMLNode::retire_tree() {
    std::vector<XMLNode*> nodes{this};
    while (!nodes.empty()) {
        XMLNode* const node = nodes.back();
        nodes.pop_back();
        node->retire();
        nodes.insert(nodes.end(), node->children_.begin(), node->children_.end());
    }
}

}  // namespace kvr

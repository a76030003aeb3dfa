#include "animation/transition_table.h"

#include <cstdlib>

#include "animation/states.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {

// A time attribute scaled when it was read; false, out untouched, otherwise.
bool read_time(float& out, const kvr::XMLNode& element, idstring attribute, const ReadContext& context) {
    float value = 0.0f;
    if (!context.constants->read_float_attribute(value, element, attribute)) return false;
    out = value * context.time_scale;
    return true;
}

void read_rule(TransitionRule& rule, const kvr::XMLNode& element, const ReadContext& context) {
    idstring redirect;
    if (element.read_id(redirect, interned<"redirect">())) {
        rule.redirects.push_back(redirect == idstring() ? interned<"(empty)">() : redirect);
    }
    read_time(rule.time, element, interned<"time">(), context);
    read_time(rule.ready, element, interned<"ready">(), context);
    read_time(rule.blend_out, element, interned<"blend_out">(), context);
}

idstring name_of(const kvr::XMLNode& element) {
    idstring name;
    element.read_id(name, interned<"name">());
    return name;
}

}  // namespace

const TransitionRule& TransitionTable::rule_for(const State* target) const {
    if (target == nullptr) return default_rule;
    if (const auto found = to.find(target->name); found != to.end()) return found->second;
    if (const auto found = to_group.find(target->group); found != to_group.end()) return found->second;
    return default_rule;
}

float TransitionTable::blend_from(const State* source) const {
    if (source == nullptr) return default_blend;
    if (const auto found = from.find(source->name); found != from.end()) return found->second;
    if (const auto found = from_group.find(source->group); found != from_group.end()) return found->second;
    return default_blend;
}

idstring TransitionTable::pick_redirect(idstring target) const {
    const auto found = to.find(target);
    if (found == to.end() || found->second.redirects.empty()) return {};
    const std::vector<idstring>& redirects = found->second.redirects;
    if (redirects.size() == 1) return redirects.front();
    return redirects[static_cast<std::size_t>(std::rand()) % redirects.size()];
}

bool TransitionTable::read_element(const kvr::XMLNode& element, const ReadContext& context) {
    const idstring kind = element.name_id();
    if (kind == interned<"block">()) {
        to[name_of(element)].blocked = true;
    } else if (kind == interned<"block_group">()) {
        to_group[name_of(element)].blocked = true;
    } else if (kind == interned<"to">()) {
        read_rule(to[name_of(element)], element, context);
    } else if (kind == interned<"to_group">()) {
        read_rule(to_group[name_of(element)], element, context);
    } else if (kind == interned<"from">()) {
        read_time(from[name_of(element)], element, interned<"blend">(), context);
    } else if (kind == interned<"from_group">()) {
        read_time(from_group[name_of(element)], element, interned<"blend">(), context);
    } else if (kind == interned<"default">()) {
        read_time(default_rule.time, element, interned<"time">(), context);
        read_time(default_rule.ready, element, interned<"ready">(), context);
        read_time(default_rule.blend_out, element, interned<"blend_out">(), context);
        read_time(default_blend, element, interned<"blend">(), context);
    } else {
        return false;
    }
    return true;
}

}  // namespace animation

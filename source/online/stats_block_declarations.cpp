#include "online/stats_block_declarations.h"

#include <cstdio>

#include "online/stats_block_database.h"
#include "script/interned_name.h"
#include "utility/text/number_reader.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::idstring;
using script::interned;

// The override that the `var` element makes for the template, if any.
bool read_override(const XMLNode& var, const StatsBlock& block, StatsBlockOverride& out) {
    idstring name;
    std::string text;
    if (!var.read_id(name, interned<"name">()) || !var.read_string(text, interned<"value">())) return false;
    out.index = block.find_value(name);
    out.kind = block.value_type_at(out.index);
    // A misspelt name or word would leave the template's value in place
    // unseen: each is said with its place, as a number that does not read is.
    if (out.index < 0) {
        var.warn_unread(interned<"name">(), name.text(),
                        "names no value of template " + block.name().text() + "; it is ignored");
        return false;
    }
    switch (out.kind) {
    case StatsBlock::kind_number: {
        const NumberReading<float> number = read_float_number(text);
        if (!number) {
            var.warn_unread(interned<"value">(), text,
                            number_fault_text(number, NumberRange<float>{}) + "; it is ignored");
            return false;
        }
        out.datum = number.value;
        return true;
    }
    case StatsBlock::kind_string:
        out.datum = std::move(text);
        return true;
    case StatsBlock::kind_boolean:
        if (text != "true" && text != "false") {
            var.warn_unread(interned<"value">(), text, "is neither true nor false; it is ignored");
            return false;
        }
        out.datum = text == "true";
        return true;
    default:
        var.warn_unread(
            interned<"name">(), name.text(),
            "names an object, list, vector or map, which a declaration does not set; it is ignored");
        return false;
    }
}

}  // namespace

void StatsBlockDeclarations::read_stats_element(const XMLNode& element) {
    idstring template_name;
    if (!element.read_id(template_name, interned<"block">())) return;
    idstring name = template_name;
    element.read_id(name, interned<"name">());
    if (index_of(name) >= 0) {
        // Said once here rather than each of its values as not read.
        element.mark_tree_read();
        std::fprintf(stderr,
                     "[StatsBlockDeclarations] %s: unit type %s declares the stats block %s again; the first "
                     "is kept\n",
                     element.location_text().c_str(), unit_type_.text().c_str(), name.text().c_str());
        return;
    }
    if (!templates_->has_template(template_name)) {
        // Said below; what it holds is not looked at.
        element.mark_tree_read();
        // A missing template must not stop the unit database from loading.
        std::fprintf(stderr,
                     "[StatsBlockDeclarations] %s: unit type %s declares the stats block %s from the unknown "
                     "template %s; it is skipped\n",
                     element.location_text().c_str(), unit_type_.text().c_str(), name.text().c_str(),
                     template_name.text().c_str());
        return;
    }
    const StatsBlock& block = templates_->get_template(template_name);
    StatsBlockDeclaration declaration{name, template_name, {}};
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() != interned<"var">()) continue;
        StatsBlockOverride override_value;
        if (read_override(**it, block, override_value)) declaration.overrides.push_back(std::move(override_value));
    }
    declarations_.push_back(std::move(declaration));
}

std::unique_ptr<StatsBlock> StatsBlockDeclarations::make_block(const StatsBlockDeclaration& declaration) const {
    auto block = std::make_unique<StatsBlock>(templates_->get_template(declaration.template_name));
    block->set_name(declaration.name);
    for (const StatsBlockOverride& value : declaration.overrides) {
        switch (value.kind) {
        case StatsBlock::kind_number:
            block->assign_number_at(value.index, std::get<float>(value.datum));
            break;
        case StatsBlock::kind_string:
            block->assign_string_at(value.index, std::get<std::string>(value.datum));
            break;
        case StatsBlock::kind_boolean:
            block->assign_bool_at(value.index, std::get<bool>(value.datum));
            break;
        default:
            break;
        }
    }
    return block;
}

std::unique_ptr<StatsBlock> StatsBlockDeclarations::make_block_named(idstring name) const {
    const std::int32_t index = index_of(name);
    return index < 0 ? nullptr : make_block(declarations_[static_cast<std::size_t>(index)]);
}

std::vector<std::unique_ptr<StatsBlock>> StatsBlockDeclarations::make_blocks() const {
    std::vector<std::unique_ptr<StatsBlock>> blocks;
    blocks.reserve(declarations_.size());
    for (const StatsBlockDeclaration& declaration : declarations_) blocks.push_back(make_block(declaration));
    return blocks;
}

std::int32_t StatsBlockDeclarations::index_of(idstring name) const {
    for (std::size_t i = 0; i < declarations_.size(); ++i) {
        if (declarations_[i].name == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::vector<idstring> StatsBlockDeclarations::declared_names() const {
    std::vector<idstring> names;
    names.reserve(declarations_.size());
    for (const StatsBlockDeclaration& declaration : declarations_) names.push_back(declaration.name);
    return names;
}

}  // namespace kvr

// The stats blocks that a unit type declares, and the making of them for
// each spawned unit.
//
// A unit definition declares one block per `stats` element: the template
// it copies (`block`), the block's name within the type (`name`, the
// template's name when absent) and `var` children that override values of
// the template (`name`, `value`):
//
//     <stats block="soldier" name="stats">
//       <var name="hp" value="250"/>
//       <var name="alive" value="false"/>
//     </stats>
//
// The unit database keeps one StatsBlockDeclarations per unit type and hands
// it each `stats` element of the type's definition in document order. The
// first declaration of a name wins; later ones of that name are ignored, as
// are elements without `block`. An override is kept only for a `var` with
// both attributes that names a number, string or boolean value of the
// template and whose `value` reads as its kind: a decimal float for a
// number (the longest number at the start, as the C "%f" conversion reads),
// the text as it stands for a string, exactly "true" or "false" for a
// boolean; other `var` children are skipped.
//
// A `stats` element whose template the database lacks declares nothing and
// writes one line on stderr, "[StatsBlockDeclarations] <file>(<line>): unit
// type <type> declares the stats block <name> from the unknown template
// <template>; it is skipped"; reading goes on. Nothing here throws but
// allocation.
//
// Blocks made here belong to the caller. The template database must outlive
// the list. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "online/stats_block.h"

namespace kvr {

class StatsBlockDatabase;
class XMLNode;

struct StatsBlockOverride {
    // The value kind: number, string or boolean.
    std::int32_t kind = StatsBlock::kind_number;
    // The value's index in the template.
    std::int32_t index = -1;
    std::variant<float, std::string, bool> datum;
};

struct StatsBlockDeclaration {
    // Unique in its list.
    script::idstring name;
    script::idstring template_name;
    std::vector<StatsBlockOverride> overrides;
};

class StatsBlockDeclarations {
public:
    // The unit type names the declarations in messages.
    StatsBlockDeclarations(const StatsBlockDatabase& templates, script::idstring unit_type)
        : templates_(&templates), unit_type_(unit_type) {}

    // Appends the declaration of one `stats` element (see above).
    void read_stats_element(const XMLNode& element);

    // A copy of the template named like the declaration, with the overrides
    // assigned in order.
    std::unique_ptr<StatsBlock> make_block(const StatsBlockDeclaration& declaration) const;
    // The block of the declaration of that name; null when none has it.
    std::unique_ptr<StatsBlock> make_block_named(script::idstring name) const;
    // Every declared block, in declaration order: the order of a unit's
    // blocks.
    std::vector<std::unique_ptr<StatsBlock>> make_blocks() const;

    // The declaration's position (and so its block's among a unit's
    // blocks); -1 when none has the name.
    std::int32_t index_of(script::idstring name) const;
    std::vector<script::idstring> declared_names() const;
    const std::vector<StatsBlockDeclaration>& declarations() const { return declarations_; }
    script::idstring unit_type() const { return unit_type_; }
    void clear() { declarations_.clear(); }

private:
    const StatsBlockDatabase* templates_;
    script::idstring unit_type_;
    std::vector<StatsBlockDeclaration> declarations_;
};

}  // namespace kvr

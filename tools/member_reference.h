// The member lines of the script reference (docs/reference.md): for each
// member of a table, its signature as the binding converts it
// (member_factory.h) and its meaning as the table holds it (member_set.h).
//
// A meaning may open with the member's parameter names in parentheses,
// "(from, to, colour) draws ...": the names go into the signature, as many
// as it has parameters; for a member that reads its whole argument list,
// the parenthesised text stands for the list. A default the binding cannot
// convert to its parameter's kind (a number for a vector) is not shown as
// one: the line says that leaving the argument out fails.
//
// What a member lacks (a meaning, the right number of names) is collected
// as problems, which the reference's tool reports before it fails.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "script/member_set.h"

namespace kvr::tools {

class MemberReference {
public:
    // One line for each member, by name: "- `name` signature — meaning\n";
    // a table without members gets a line that says so.
    std::string lines(std::string_view class_name, script::MemberSet& members);

    // "Class.member: what it lacks", sorted.
    const std::set<std::string>& problems() const { return problems_; }
    void problem(std::string text) { problems_.insert(std::move(text)); }

private:
    std::string member_line(std::string_view class_name, const std::string& name,
                            script::MemberFactory& factory, std::string_view meaning);

    std::set<std::string> problems_;
};

}  // namespace kvr::tools

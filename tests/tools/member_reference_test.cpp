#include "member_reference.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "script/binding_test_support.h"

namespace kvr::tools {
namespace {

using script::MemberSet;
using script::ScriptValue;
using script::test::Gadget;

// Names go into the signature; defaults show as a script writes them, but
// one the binding cannot convert (a number for a polar value) says that
// leaving the argument out fails; properties say whether they take
// assignment.
TEST(MemberReference, LinesShowNamesDefaultsAndMeanings) {
    MemberSet set;
    set.add({"scale", "(f) f times the factor"}, &Gadget::scale);
    set.add_with_defaults({"sum3", "(a, b, c) the sum"}, &Gadget::sum3, {ScriptValue::from_number(30)});
    set.add_with_defaults({"label", "(prefix, id) joined"}, &Gadget::label,
                          {ScriptValue::from_string("a\"b")});
    set.add_with_defaults(
        {"move", "(v, q, p) moved"}, &Gadget::move,
        {ScriptValue::from_rotation(GQuat{0.0f, 0.0f, 0.0f, 1.0f}), ScriptValue::from_int(0)});
    set.add({"general", "(value...) how many values"}, &Gadget::general);
    set.add({"weight", "in kilograms"}, &Gadget::weight, &Gadget::set_weight);
    set.add({"spot", "where it is"}, &Gadget::spot, nullptr);
    MemberReference reference;
    EXPECT_EQ(reference.lines("Gadget", set),
              "- `general` (value...) : object — how many values\n"
              "- `label` (prefix: string, id: object = \"a\\\"b\") : string — joined\n"
              "- `move` (v: Vector3, q: Rotation, p: Polar) : Vector3 — moved; leaving out `p` fails: its "
              "default 0 is no Polar\n"
              "- `scale` (f: number) : number — f times the factor\n"
              "- `spot` property: Vector3, read-only — where it is\n"
              "- `sum3` (a: number, b: number, c: number = 30) : number — the sum\n"
              "- `weight` property: number — in kilograms\n");
    EXPECT_TRUE(reference.problems().empty());

    MemberSet empty;
    EXPECT_EQ(reference.lines("Empty", empty), "No members: scripts only hold it and pass it on.\n");
}

// The tool fails on these: the reference would say less than it should.
TEST(MemberReference, ProblemsNameTheMemberAndWhatItLacks) {
    MemberSet set;
    set.add("count", &Gadget::count);
    set.add({"scale", "(a, b) too many names"}, &Gadget::scale);
    set.add({"weight", "(w) a property"}, &Gadget::weight, &Gadget::set_weight);
    set.add({"mix", "(i, b never closed"}, &Gadget::mix);
    set.add({"reset", "sets the count to 0"}, &Gadget::reset);
    MemberReference reference;
    reference.lines("Gadget", set);
    const std::set<std::string> expected = {
        "Gadget.count: no meaning",
        "Gadget.mix: the parameter names are not closed by \") \"",
        "Gadget.scale: names 2 parameters of 1",
        "Gadget.weight: a property has no parameters to name",
    };
    EXPECT_EQ(reference.problems(), expected);
}

}  // namespace
}  // namespace kvr::tools

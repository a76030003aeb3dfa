#include <gtest/gtest.h>

#include <sstream>

#include "script/language/machine_test_support.h"

namespace kvr::script {
namespace {

using test::num;
using test::Program;
using test::spy;
using test::SpyClass;

// Global slots: 0 Point (factory), 1 p, 2 m, 3 keep, 4 drop.
// Point's members: 0 x, 1 get, 2 set, 3 copy_from, 4 this_value,
// 5 member_ref_type, 6 own_method.
constexpr const char* point_program = R"(
    begin_class Point
    declare_variable x
    declare_function get_body get
    declare_function set_body set
    declare_function copy_body copy_from
    declare_function this_body this_value
    declare_function ref_body member_ref_type
    declare_function own_body own_method
    end_class
    declare_variable p
    declare_variable m
    declare_function keep_body keep
    declare_function drop_body drop
    end
get_body:                       ; x
    push_member 0
    end
set_body:                       ; x = value
    set_locals 1
    push_member_ref 0
    push_local 0
    assign
    push_void
    end
copy_body:                      ; x = other.get()
    set_locals 1
    push_member_ref 0
    push_local 0
    get_member get
    call 0
    assign
    push_void
    end
this_body:                      ; this, when this == this
    push_this
    push_this
    equal
    jump_if_false different
    push_this
    end
different:
    push_void
    end
ref_body:
    push_member_ref 0
    get_member type_string
    end
own_body:
    push_member 1
    end
keep_body:                      ; p = Point(); m = p.get; p = void
    push_global_ref 1
    push_global 0
    call 0
    assign
    push_global_ref 2
    push_global 1
    get_member get
    assign
    push_global_ref 1
    push_void
    assign
    end
drop_body:                      ; m = void
    push_global_ref 2
    push_void
    assign
    end
)";

class ProgramValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_handles_ = program_table.live();
        method_handles_ = method_table.live();
        instance_handles_ = instance_value_table.live();
        program = Program::started(point_program);
    }
    void TearDown() override {
        program.reset();
        EXPECT_EQ(value_stack.size(), 0u);
        EXPECT_EQ(local_stack.size(), 0u);
        EXPECT_EQ(program_table.live(), program_handles_);
        EXPECT_EQ(method_table.live(), method_handles_);
        EXPECT_EQ(instance_value_table.live(), instance_handles_);
    }

    ScriptValue make_point() { return program->machine->get_member(idstring("Point")).call_without_arguments(); }
    int live_points() {
        std::vector<ClassRecord> records;
        program->machine->collect_classes(records);
        return records.at(0).value;
    }
    static ScriptValue call(const ScriptValue& instance, const char* method, ArgumentList arguments = {}) {
        return instance.get_member(idstring(method), true).call(arguments);
    }

    std::unique_ptr<Program> program;

private:
    std::int32_t program_handles_ = 0;
    std::int32_t method_handles_ = 0;
    std::int32_t instance_handles_ = 0;
};

TEST_F(ProgramValuesTest, InstancesHoldTheirMembersInDeclarationOrder) {
    const ScriptValue point = make_point();
    EXPECT_EQ(point.type_name(), "<Point>");
    EXPECT_EQ(point.to_string(), "<Point>");
    EXPECT_EQ(point.to_number(), -1.0f);
    EXPECT_TRUE(point.to_bool());
    EXPECT_TRUE(point.get_member(idstring("x"), true).is_void());
    EXPECT_EQ(point.get_member(idstring("get"), true).type_name(), "<Point method>");
    // push_member 1 inside a method reads the method stored in member 1.
    EXPECT_EQ(call(point, "own_method").type_name(), "<Point method>");
    EXPECT_EQ(call(point, "member_ref_type").to_string(), "&Point.<void>");
    EXPECT_TRUE(point.has_member(idstring("set")));
    EXPECT_FALSE(point.has_member(idstring("nope")));
    EXPECT_TRUE(point.get_member(idstring("nope"), false).is_void());
    EXPECT_STREQ(test::error_text([&] { (void)point.get_member(idstring("nope"), true); }).c_str(),
                 "cant find member: nope in type <Point>");
}

TEST_F(ProgramValuesTest, MethodsRunOnTheirOwnInstance) {
    const ScriptValue a = make_point();
    const ScriptValue b = make_point();
    call(a, "set", {num(1)});
    call(b, "set", {num(2)});
    EXPECT_EQ(call(a, "get").to_number(), 1.0f);
    EXPECT_EQ(call(b, "get").to_number(), 2.0f);
    // A method of a that calls a method of b: the running row comes back.
    call(a, "copy_from", {b});
    EXPECT_EQ(call(a, "get").to_number(), 2.0f);
    call(b, "set", {num(5)});
    EXPECT_EQ(call(a, "get").to_number(), 2.0f);
}

TEST_F(ProgramValuesTest, AFactoryIgnoresItsArgumentsAndRunsNoCode) {
    ArgumentList arguments{num(1), num(2)};
    const ScriptValue point = program->machine->get_member(idstring("Point")).call(arguments);
    EXPECT_EQ(point.type_name(), "<Point>");
    EXPECT_TRUE(call(point, "get").is_void());
}

TEST_F(ProgramValuesTest, TheLastOutsideReferenceFreesTheInstance) {
    ScriptValue point = make_point();
    ScriptValue copy = point;
    EXPECT_EQ(live_points(), 1);
    point = ScriptValue();
    EXPECT_EQ(live_points(), 1);
    copy = ScriptValue();  // its own method members do not keep it
    EXPECT_EQ(live_points(), 0);
}

TEST_F(ProgramValuesTest, AMethodCopyKeepsItsInstanceAlive) {
    ScriptValue point = make_point();
    call(point, "set", {num(7)});
    ScriptValue method = point.get_member(idstring("get"), true);
    point = ScriptValue();
    EXPECT_EQ(live_points(), 1);
    EXPECT_EQ(method.call_without_arguments().to_number(), 7.0f);
    method = ScriptValue();
    EXPECT_EQ(live_points(), 0);

    // The same through script globals: m = p.get, then p = void.
    program->call("keep");
    EXPECT_EQ(live_points(), 1);
    EXPECT_EQ(program->global(2).type_name(), "<Point method>");
    program->call("drop");
    EXPECT_EQ(live_points(), 0);
}

TEST_F(ProgramValuesTest, ARunningMethodKeepsItsInstanceAlive) {
    // p.forget() drops p, the last reference but the call's own, then reads
    // its member: the call holds the instance until it returns or fails.
    const auto holder = Program::started(R"(
        begin_class Holder
        declare_variable x
        declare_function forget_body forget
        declare_function fail_body fail
        end_class
        declare_variable p
        declare_function run_body run
        declare_function run_fail_body run_fail
        end
    forget_body:
        push_global_ref 1
        push_void
        assign
        push_member 0
        end
    fail_body:
        push_global_ref 1
        push_void
        assign
        push_member 0
        push_void
        add
        end
    run_body:
        push_global_ref 1
        push_global 0
        call 0
        assign
        push_global 1
        get_member forget
        call 0
        end
    run_fail_body:
        push_global_ref 1
        push_global 0
        call 0
        assign
        push_global 1
        get_member fail
        call 0
        end
    )");
    auto live = [&] {
        std::vector<ClassRecord> records;
        holder->machine->collect_classes(records);
        return records.at(0).value;
    };
    EXPECT_TRUE(holder->call("run").is_void());
    EXPECT_EQ(live(), 0);
    const VMError error = test::vm_error([&] { holder->call("run_fail"); });
    EXPECT_EQ(std::string(error.what()).rfind("Operator", 0), 0u) << error.what();
    EXPECT_EQ(live(), 0);
    position_stack.clear();
}

TEST_F(ProgramValuesTest, ThisValuesAreEqualButCarryTheirOwnTags) {
    const ScriptValue point = make_point();
    const ScriptValue first = call(point, "this_value");
    const ScriptValue second = call(point, "this_value");
    ASSERT_EQ(first.type_name(), "<Point>");
    EXPECT_TRUE(first.equals(second).to_bool());
    EXPECT_TRUE(first.equals(point).to_bool());
    first.set_tag(num(3));
    EXPECT_EQ(first.get_tag().to_number(), 3.0f);
    EXPECT_TRUE(second.get_tag().is_void());
    EXPECT_TRUE(point.get_tag().is_void());
}

TEST_F(ProgramValuesTest, InstancesOrderByRowAndClearEmptiesThem) {
    const ScriptValue a = make_point();
    const ScriptValue b = make_point();
    EXPECT_TRUE(a.less(b));
    EXPECT_FALSE(b.less(a));
    EXPECT_FALSE(a.equals(b).to_bool());
    EXPECT_NE(a.less(num(1)), num(1).less(a));

    call(a, "set", {num(4)});
    a.clear();
    EXPECT_TRUE(a.get_member(idstring("x"), true).is_void());
    EXPECT_TRUE(a.get_member(idstring("get"), true).is_void());
}

TEST_F(ProgramValuesTest, ValuesOfADestroyedProgramReportIt) {
    ScriptValue factory = program->machine->get_member(idstring("Point"));
    ScriptValue point = make_point();
    ScriptValue method = point.get_member(idstring("get"), true);
    program.reset();

    EXPECT_EQ(point.type_name(), "<destroyed object>");
    EXPECT_EQ(point.to_string(), "");
    EXPECT_FALSE(point.to_bool());
    EXPECT_EQ(point.to_number(), 0.0f);
    EXPECT_EQ(test::error_text([&] { (void)point.get_member(idstring("x"), false); }),
              "Program containing class has been destroyed");
    EXPECT_EQ(test::error_text([&] { (void)point.has_member(idstring("x")); }),
              "Program containing class has been destroyed");
    EXPECT_EQ(method.type_name(), "<destroyed object method>");
    EXPECT_FALSE(method.to_bool());
    EXPECT_EQ(test::error_text([&] { method.call_without_arguments(); }),
              "Program containing method has been destroyed");
    EXPECT_EQ(factory.type_name(), "<class factory>");
    EXPECT_EQ(factory.to_string(), "");
    EXPECT_EQ(test::error_text([&] { factory.call_without_arguments(); }), "Program containing class doesnt exist");
    point.clear();  // nothing left to clear
}

TEST_F(ProgramValuesTest, ReferenceCountsBalance) {
    SpyClass& counter = SpyClass::instance();
    {
        const ScriptValue point = make_point();
        call(point, "set", {spy(21)});
        EXPECT_EQ(counter.counts[21], 1);  // only the member holds it
        point.set_tag(spy(22));
        const ScriptValue other = make_point();
        call(other, "copy_from", {point});
        EXPECT_EQ(counter.counts[21], 2);
        program->call("keep");
        EXPECT_EQ(program->global(2).call_without_arguments().type_name(), "<void>");
    }
    program.reset();
    EXPECT_EQ(counter.counts[21], 0);
    // The tag stays with its freed instance-value entry until the entry is
    // reused; making an instance reuses it.
    auto again = Program::started(point_program);
    const ScriptValue reused = again->machine->get_member(idstring("Point")).call_without_arguments();
    EXPECT_EQ(counter.counts[22], 0);
    EXPECT_TRUE(counter.balanced());
}

TEST_F(ProgramValuesTest, ClassesAreListedAndCounted) {
    const ScriptValue point = make_point();
    std::vector<ClassRecord> records;
    program->machine->collect_classes(records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "Point");
    EXPECT_EQ(records[0].value, 1);
    EXPECT_EQ(program->machine->class_count(), 1u);

    std::ostringstream report;
    ScriptVM::write_statistics(report);
    EXPECT_NE(report.str().find("VM 1 classes \n"), std::string::npos);
    EXPECT_NE(report.str().find("Total classes: "), std::string::npos);
}

// Derived passes what it does not declare to what its "super" method
// returns: a new Base every time. Loop's super returns the instance itself.
constexpr const char* super_program = R"(
    begin_class Base
    declare_variable b
    declare_function hello_body hello
    end_class
    begin_class Derived
    declare_function super_body super
    declare_variable d
    end_class
    begin_class Loop
    declare_function loop_body super
    end_class
    end
hello_body:
    push_string "hello"
    end
super_body:
    push_global 0
    call 0
    end
loop_body:
    push_this
    end
)";

TEST_F(ProgramValuesTest, SuperPassesUnknownMembersOn) {
    const auto classes = Program::started(super_program);
    const ScriptValue derived = classes->machine->get_member(idstring("Derived")).call_without_arguments();
    EXPECT_EQ(call(derived, "hello").to_string(), "hello");
    EXPECT_TRUE(derived.has_member(idstring("b")));
    EXPECT_TRUE(derived.has_member(idstring("d")));
    EXPECT_FALSE(derived.has_member(idstring("nope")));
    EXPECT_TRUE(derived.get_member(idstring("nope"), false).is_void());
    EXPECT_EQ(test::error_text([&] { (void)derived.get_member(idstring("nope"), true); }),
              "cant find member: nope in type <Base>");
    // "super" itself is never passed on.
    const ScriptValue base = classes->machine->get_member(idstring("Base")).call_without_arguments();
    EXPECT_TRUE(base.get_member(idstring("super"), false).is_void());
    EXPECT_FALSE(base.has_member(idstring("super")));
}

// Each function reads one member of its argument: `push_local` then
// `get_member`, which the machine answers from the instance's row when the
// class declares the name. ("member" and "extension", which every value
// answers, are read in the machine's tests: the references they make keep
// their target in a store slot until the slot is reused.)
constexpr const char* member_reader_program = R"(
    declare_function d_body read_d
    declare_function super_body read_super
    declare_function hello_body read_hello
    declare_function nope_body read_nope
    end
d_body:
    set_locals 1
    push_local 0
    get_member d
    end
super_body:
    set_locals 1
    push_local 0
    get_member super
    end
hello_body:
    set_locals 1
    push_local 0
    get_member hello
    end
nope_body:                      ; the last instructions
    set_locals 1
    push_local 0
    get_member nope
    end
)";

TEST_F(ProgramValuesTest, LocalMemberReadsAnswerAsTheInstanceDoes) {
    const auto classes = Program::started(super_program);
    const auto reader = Program::started(member_reader_program);
    const ScriptValue derived = classes->machine->get_member(idstring("Derived")).call_without_arguments();
    const ScriptValue number = num(5);
    for (const char* name : {"d", "super", "hello"}) {
        SCOPED_TRACE(name);
        const ScriptValue read = reader->call((std::string("read_") + name).c_str(), {derived});
        const ScriptValue expected = derived.get_member(idstring(name), true);
        EXPECT_EQ(read.type_name(), expected.type_name());
        EXPECT_EQ(read.is_void(), expected.is_void());
        EXPECT_EQ(value_stack.size(), 0u);
    }
    // Read straight from the row, the method is the instance's own.
    EXPECT_TRUE(reader->call("read_super", {derived}).equals(derived.get_member(idstring("super"), true)).to_bool());
    EXPECT_EQ(reader->call("read_hello", {derived}).call_without_arguments().to_string(), "hello");

    // A name the class does not declare fails where get_member does: past
    // its name, just before the last `end`.
    for (const ScriptValue& value : {derived, number}) {
        const VMError error = test::vm_error([&] { reader->call("read_nope", {value}); });
        EXPECT_EQ(error.what(), test::error_text([&] { (void)value.get_member(idstring("nope"), true); }));
        EXPECT_EQ(reader->offset(error.position()), static_cast<std::ptrdiff_t>(reader->code.size()) - 1);
        position_stack.clear();
        EXPECT_EQ(value_stack.size(), 0u);
    }
}

// The machine's own references store straight into their target; a target
// that does not exist fails as the reference's assign does.
TEST_F(ProgramValuesTest, AssignmentsOutsideTheirTargetFail) {
    const auto assigner = Program::started(R"(
        begin_class Small
        declare_variable a
        declare_function member_body set_member
        end_class
        declare_function global_body set_global
        declare_function local_body set_local
        end
    member_body:
        push_member_ref 2
        push_number 1
        assign
        end
    global_body:
        push_global_ref 9
        push_number 1
        assign
        end
    local_body:
        push_local_ref 9
        push_number 1
        assign
        end
    )");
    const ScriptValue small = assigner->machine->get_member(idstring("Small")).call_without_arguments();
    EXPECT_EQ(test::vm_error([&] { call(small, "set_member"); }).what(),
              std::string("Internal error: Invalid member 2 of Small"));
    EXPECT_EQ(test::vm_error([&] { assigner->call("set_global"); }).what(),
              std::string("Internal error: Invalid global reference"));
    EXPECT_EQ(test::vm_error([&] { assigner->call("set_local"); }).what(),
              std::string("Internal error: Invalid local reference"));
    position_stack.clear();
}

// No slot holds a reference: one handed to an argument or assigned is read
// through, so no reference can come to refer to itself (a compiled file
// once made a local that did, and naming its type overflowed the stack).
TEST_F(ProgramValuesTest, SlotsKeepWhatAReferenceRefersTo) {
    // Globals: 0 self_argument, 1 self_assign, 2 copy_global, 3 g, 4 h.
    const auto refs = Program::started(R"(
        declare_function argument_body self_argument
        declare_function assign_body self_assign
        declare_function copy_body copy_global
        declare_variable g
        declare_variable h
        end
    argument_body:              ; f(&local 0) with local 0 the argument itself
        push_local_ref 0
        push_argument
        push_local_ref 0
        call 0
        end
    assign_body:                ; local 0 = &local 0
        set_locals 1
        push_local_ref 0
        push_local_ref 0
        assign
        push_local_ref 0
        get_member type_string
        end
    copy_body:                  ; g = 5; h = &g; g = 6
        push_global_ref 3
        push_number 5
        assign
        push_global_ref 4
        push_global_ref 3
        assign
        push_global_ref 3
        push_number 6
        assign
        push_global 4
        end
    )");
    EXPECT_EQ(test::vm_error([&] { refs->call("self_argument"); }).what(),
              std::string("Internal error: Invalid local reference"));
    position_stack.clear();
    EXPECT_EQ(refs->call("self_assign").to_string(), "&<void>");
    EXPECT_EQ(refs->call("copy_global").to_number(), 5.0f);
    EXPECT_EQ(refs->global(3).to_number(), 6.0f);
}

TEST_F(ProgramValuesTest, ASuperChainThatComesBackIsCutOff) {
    const auto classes = Program::started(super_program);
    const ScriptValue loop = classes->machine->get_member(idstring("Loop")).call_without_arguments();
    EXPECT_EQ(test::error_text([&] { (void)loop.get_member(idstring("x"), false); }),
              "Script error: super delegation too deep");
    EXPECT_EQ(test::error_text([&] { (void)loop.has_member(idstring("x")); }),
              "Script error: super delegation too deep");
    // The depth count is back to zero: a good chain still works.
    const ScriptValue derived = classes->machine->get_member(idstring("Derived")).call_without_arguments();
    EXPECT_EQ(call(derived, "hello").to_string(), "hello");
}

}  // namespace
}  // namespace kvr::script

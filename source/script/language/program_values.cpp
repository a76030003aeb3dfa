// Compiled classes and the values of compiled programs (script_vm_local.h).
#include <functional>
#include <string>

#include "script/interned_name.h"
#include "script/language/machine_stacks.h"
#include "script/language/script_vm_local.h"

namespace kvr::script {

namespace {

// "super" may hand a lookup on to what it returns, which may delegate
// again; a chain that returns to itself would never end. Nested delegations
// past this depth fail instead.
constexpr int max_super_depth = 64;
int super_depth = 0;

class SuperDelegation {
public:
    SuperDelegation() {
        if (super_depth >= max_super_depth) throw TSError("Script error: super delegation too deep");
        ++super_depth;
    }
    ~SuperDelegation() { --super_depth; }
    SuperDelegation(const SuperDelegation&) = delete;
    SuperDelegation& operator=(const SuperDelegation&) = delete;
};

const idstring& super_name() { return interned<"super">(); }

}  // namespace

// Compiled classes.

namespace {

// Each class's own, never 0 (a fresh member cache's key).
std::uint32_t next_class_serial() {
    static std::uint32_t last = 0;
    if (++last == 0) ++last;
    return last;
}

}  // namespace

ScriptedClassBase::ScriptedClassBase(std::string name, ScriptVM& machine)
    : machine_(&machine), member_key_(std::uint64_t{next_class_serial()} << 32), name_(std::move(name)) {}

void ScriptedClassBase::clear_instance(std::int32_t row) {
    if (!row_in_use(row)) return;
    // Each store may release values that reach this table; index each time.
    for (std::size_t i = 0; i < instances_.entry(row).size(); ++i) instances_.entry(row)[i] = ScriptValue();
}

void ScriptedClassBase::add_variable(idstring name) {
    member_map_.insert(name, static_cast<std::int32_t>(member_kinds_.size()));
    member_kinds_.push_back(0);
    count_members();
}

void ScriptedClassBase::add_method(idstring name, std::uint32_t offset) {
    member_map_.insert(name, static_cast<std::int32_t>(member_kinds_.size()));
    member_kinds_.push_back(1);
    method_offsets_.push_back(offset);
    count_members();
}

ScriptValue ScriptedClassBase::factory_value() {
    return ScriptVM::ScriptedClassFactory::instance().make_value(
        static_cast<std::uint32_t>(machine_->new_handle(0, this)));
}

ScriptValue ScriptedClassBase::create_instance() {
    const std::int32_t row = instances_.allocate();
    {
        std::vector<ScriptValue> old = std::move(instances_.entry(row));
        instances_.entry(row).assign(member_kinds_.size(), ScriptValue());
    }
    ScriptValue instance = ScriptVM::ClassInstance::instance().make(*this, row);
    std::size_t method = 0;
    for (std::size_t i = 0; i < member_kinds_.size(); ++i) {
        if (member_kinds_[i] == 1) {
            instances_.entry(row)[i] = ScriptVM::ClassMethod::instance().make(*this, row, method_offsets_[method++]);
        }
    }
    return instance;
}

void ScriptedClassBase::throw_invalid_member(std::uint32_t member) const {
    throw TSError("Internal error: Invalid member " + std::to_string(member) + " of " + name_);
}

// Values of programs.

ScriptVM::ScriptedLibrary& ScriptVM::ScriptedLibrary::instance() {
    static ScriptedLibrary* const object = new ScriptedLibrary;
    return *object;
}

std::string ScriptVM::ScriptedLibrary::type_name(std::uint32_t) { return "<library>"; }

ScriptValue ScriptVM::ScriptedLibrary::get_member(std::uint32_t payload, idstring member, bool) {
    ScriptVM* const machine = program_table.entry(handle(payload)).machine;
    if (!machine) throw TSError("Program containing library doesnt exist");
    return machine->get_member(member);
}

ScriptVM::ClassFunction& ScriptVM::ClassFunction::instance() {
    static ClassFunction* const object = new ClassFunction;
    return *object;
}

std::string ScriptVM::ClassFunction::type_name(std::uint32_t) { return "<function>"; }

ScriptValue ScriptVM::ClassFunction::call(std::uint32_t payload, ArgumentList& arguments) {
    const ProgramEntry entry = program_table.entry(handle(payload));
    if (!entry.machine) throw TSError("Program containing function has been destroyed");
    const Call call(*entry.machine, nullptr, 0);
    return take_result([&] { entry.machine->run(entry.offset, arguments, 1); });
}

ScriptVM::ScriptedClassFactory& ScriptVM::ScriptedClassFactory::instance() {
    static ScriptedClassFactory* const object = new ScriptedClassFactory;
    return *object;
}

std::string ScriptVM::ScriptedClassFactory::type_name(std::uint32_t) { return "<class factory>"; }

ScriptValue ScriptVM::ScriptedClassFactory::call(std::uint32_t payload, ArgumentList&) {
    const ProgramEntry entry = program_table.entry(handle(payload));
    if (!entry.machine) throw TSError("Program containing class doesnt exist");
    return entry.script_class->create_instance();
}

// Methods.

ScriptVM::ClassMethod& ScriptVM::ClassMethod::instance() {
    static ClassMethod* const object = new ClassMethod;
    return *object;
}

ScriptValue ScriptVM::ClassMethod::make(ScriptedClassBase& script_class, std::int32_t row, std::uint32_t offset) {
    const std::int32_t handle = method_table.allocate();
    method_table.entry(handle) = {&script_class, row, script_class.machine().own_handle(), offset};
    return make_value(static_cast<std::uint32_t>(handle));
}

bool ScriptVM::ClassMethod::alive(std::uint32_t payload) {
    return program_alive(method_table.entry(static_cast<std::int32_t>(payload)).program);
}

std::string ScriptVM::ClassMethod::type_name(std::uint32_t payload) {
    if (!alive(payload)) return "<destroyed object method>";
    return "<" + method_table.entry(static_cast<std::int32_t>(payload)).script_class->name() + " method>";
}

ScriptValue ScriptVM::ClassMethod::call(std::uint32_t payload, ArgumentList& arguments) {
    const MethodEntry entry = method_table.entry(static_cast<std::int32_t>(payload));
    ScriptVM* const machine = program_table.entry(entry.program).machine;
    if (!machine) throw TSError("Program containing method has been destroyed");
    const Call call(*machine, entry.script_class, entry.row);
    return take_result([&] { machine->run(entry.offset, arguments, 1); });
}

// Instances.

ScriptVM::ClassInstance& ScriptVM::ClassInstance::instance() {
    static ClassInstance* const object = new ClassInstance;
    return *object;
}

ScriptValue ScriptVM::ClassInstance::make(ScriptedClassBase& script_class, std::int32_t row) {
    const std::int32_t handle = instance_value_table.allocate();
    InstanceValueEntry& entry = instance_value_table.entry(handle);
    // A reused entry still holds its old tag; it goes once the entry is set.
    const ScriptValue old_tag = std::move(entry.tag);
    entry.script_class = &script_class;
    entry.row = row;
    entry.program = script_class.machine().own_handle();
    return make_value(static_cast<std::uint32_t>(handle));
}

bool ScriptVM::ClassInstance::alive(std::uint32_t payload) {
    return program_alive(instance_value_table.entry(static_cast<std::int32_t>(payload)).program);
}

void ScriptVM::ClassInstance::add_ref(std::uint32_t payload) {
    const auto handle = static_cast<std::int32_t>(payload);
    const InstanceValueEntry& entry = instance_value_table.entry(handle);
    instance_value_table.add_ref(handle);
    if (program_alive(entry.program)) entry.script_class->instances().add_ref(entry.row);
    program_table.add_ref(entry.program);
}

void ScriptVM::ClassInstance::release(std::uint32_t payload) {
    const auto handle = static_cast<std::int32_t>(payload);
    const InstanceValueEntry& entry = instance_value_table.entry(handle);
    ScriptedClassBase* const script_class = entry.script_class;
    const std::int32_t row = entry.row;
    const std::int32_t program = entry.program;
    if (program_alive(program)) script_class->instances().release(row);
    program_table.release(program);
    instance_value_table.release(handle);
}

std::string ScriptVM::ClassInstance::type_name(std::uint32_t payload) {
    if (!alive(payload)) return "<destroyed object>";
    return "<" + instance_value_table.entry(static_cast<std::int32_t>(payload)).script_class->name() + ">";
}

ScriptValue ScriptVM::ClassInstance::get_tag(std::uint32_t payload) {
    return instance_value_table.entry(static_cast<std::int32_t>(payload)).tag;
}

void ScriptVM::ClassInstance::set_tag(std::uint32_t payload, ScriptValue value) {
    instance_value_table.entry(static_cast<std::int32_t>(payload)).tag = std::move(value);
}

ScriptValue ScriptVM::ClassInstance::get_member(std::uint32_t payload, idstring member, bool throw_if_missing) {
    const InstanceValueEntry& entry = instance_value_table.entry(static_cast<std::int32_t>(payload));
    if (!program_alive(entry.program)) throw TSError("Program containing class has been destroyed");
    ScriptedClassBase& script_class = *entry.script_class;
    const std::int32_t index = script_class.find_member(member);
    if (index >= 0) return script_class.member(entry.row, static_cast<std::uint32_t>(index));
    if (member != super_name()) {
        const ScriptValue super = get_member(payload, super_name(), false);
        if (super.to_bool()) {
            const SuperDelegation delegation;
            return super.call_without_arguments().get_member(member, throw_if_missing);
        }
    }
    return ScriptClass::get_member(payload, member, throw_if_missing);
}

bool ScriptVM::ClassInstance::has_member(std::uint32_t payload, idstring member) {
    const InstanceValueEntry& entry = instance_value_table.entry(static_cast<std::int32_t>(payload));
    if (!program_alive(entry.program)) throw TSError("Program containing class has been destroyed");
    if (entry.script_class->find_member(member) >= 0) return true;
    if (member == super_name()) return false;
    const ScriptValue super = get_member(payload, super_name(), false);
    if (!super.to_bool()) return false;
    const SuperDelegation delegation;
    return super.call_without_arguments().has_member(member);
}

bool ScriptVM::ClassInstance::less(std::uint32_t payload, ScriptValue right) {
    if (!right.is(*this)) return default_less(payload, right);
    const InstanceValueEntry& a = instance_value_table.entry(static_cast<std::int32_t>(payload));
    const InstanceValueEntry& b = instance_value_table.entry(static_cast<std::int32_t>(right.payload()));
    if (a.program != b.program) return a.program < b.program;
    if (a.script_class != b.script_class) return std::less<>()(a.script_class, b.script_class);
    return a.row < b.row;
}

void ScriptVM::ClassInstance::clear(std::uint32_t payload) {
    const InstanceValueEntry& entry = instance_value_table.entry(static_cast<std::int32_t>(payload));
    if (program_alive(entry.program)) entry.script_class->clear_instance(entry.row);
}

// References.

ScriptValue& ScriptVM::ClassLocalRef::target(std::uint32_t payload) {
    if (payload >= local_stack.size()) throw TSError("Internal error: Invalid local reference");
    return local_stack[payload];
}

ScriptValue& ScriptVM::ClassGlobalRef::target(std::uint32_t payload) {
    if (payload >= machine_.globals_.size()) throw TSError("Internal error: Invalid global reference");
    return machine_.globals_[payload];
}

ScriptValue& ScriptVM::ClassCurrentClassMemberRef::target(std::uint32_t payload) {
    ScriptedClassBase* const script_class = machine_.current_class_;
    if (!script_class) throw TSError("Internal error: No current instance");
    return script_class->member(script_class->current_row, payload);
}

std::string ScriptVM::ClassCurrentClassMemberRef::type_name(std::uint32_t payload) {
    // Compiled files may hold member references outside any method.
    if (!machine_.current_class_) return "&<no instance>";
    const Follow step;
    return "&" + machine_.current_class_->name() + "." + target(payload).type_name();
}

// A chain longer than one reference only comes from a damaged compiled file.
ReferenceClass::Follow::Follow() {
    if (depth_ >= 16) throw TSError("Reference chain too deep (a reference that refers to itself?)");
    ++depth_;
}

std::string ReferenceClass::type_name(std::uint32_t payload) {
    const Follow step;
    return "&" + target(payload).type_name();
}

ScriptValue ReferenceClass::get_value(std::uint32_t payload) {
    const Follow step;
    return target(payload).get_value();
}

}  // namespace kvr::script

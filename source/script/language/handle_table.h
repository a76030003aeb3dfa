// Handle tables: small integer handles for the objects that values of
// compiled programs stand for. A value's payload is a handle, never a
// pointer, so a program's machine can be destroyed while its values are
// still held: the entries stay, and their machine pointer reads null.
//
// A handle table is a ValueStore (value_store.h): a count per handle (0
// right after allocate), freed handles chained through their counts and
// reused last-freed first, entries left as they are until the handle is
// given out again. The owner of a new handle writes its entry and counts its
// first reference.
//
// The tables in use: three process-wide ones (programs, methods, instance
// values), constant-initialised so they exist before any static initialiser
// runs, and freed at exit (values of compiled programs held by static objects
// of other files must be gone by then); and one instance table per compiled
// class. Entries name a compiled class through ScriptedClassBase, which the
// machine also offers as ScriptVM::ScriptedClassBase.
//
// Handles are not checked beyond debug assertions. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "script/script_value.h"
#include "script/value_store.h"

namespace kvr::script {

class ScriptVM;
class ScriptedClassBase;

template <class Entry>
class HandleTable : public ValueStore<Entry> {
public:
    Entry& entry(std::int32_t handle) { return this->at(handle); }
    // at() only reads, so looking through a const table is sound.
    const Entry& entry(std::int32_t handle) const { return const_cast<HandleTable*>(this)->at(handle); }
};

// A program's own entry (machine, nothing), a top-level function's
// (machine, offset) or a class's (machine, class). A power of two in size,
// so that every call finds its callee's entry by a shift.
struct alignas(32) ProgramEntry {
    ScriptVM* machine = nullptr;  // null once the machine is destroyed
    std::uint32_t offset = 0;
    // The machine's serial, 0 once it is destroyed: unlike its address, no
    // later machine has it, so call caches compare it. Right after the
    // offset, so that the two read as one.
    std::uint32_t serial = 0;
    ScriptedClassBase* script_class = nullptr;
};

struct MethodEntry {
    ScriptedClassBase* script_class = nullptr;
    std::int32_t row = 0;
    std::int32_t program = 0;  // program-table handle of the machine's own entry
    std::uint32_t offset = 0;  // start of the method body
};

struct InstanceValueEntry {
    ScriptedClassBase* script_class = nullptr;
    std::int32_t row = 0;
    std::int32_t program = 0;
    ScriptValue tag;  // void when made; the old tag goes when the entry is reused
};

// The rows of one compiled class: each row is one instance's member values.
// A row whose count reaches 0 is emptied at once, releasing its members as
// one step of a chain of releases (script_value.h), or, deep in one, handing
// them to its queue.
class InstanceTable : public HandleTable<std::vector<ScriptValue>> {
public:
    std::int32_t release(std::int32_t row) {
        const std::int32_t count = HandleTable::release(row);
        if (count == 0) free_row(row);
        return count;
    }

private:
    // Empties the row (handle_table.cpp); out of line, so that the machine's
    // loop, which releases instances, stays small.
    void free_row(std::int32_t row);
};

using ProgramTable = HandleTable<ProgramEntry>;
using MethodTable = HandleTable<MethodEntry>;

class InstanceValueTable : public HandleTable<InstanceValueEntry> {
public:
    constexpr InstanceValueTable() = default;
    // Releases the tags of every entry (while the table is still whole)
    // before the storage goes.
    ~InstanceValueTable();
    InstanceValueTable(const InstanceValueTable&) = delete;
    InstanceValueTable& operator=(const InstanceValueTable&) = delete;
};

extern ProgramTable program_table;
extern MethodTable method_table;
extern InstanceValueTable instance_value_table;

// The statistics report: for each machine with a program-table handle in use
// and a non-null machine pointer, in address order, "VM <n> classes "; a
// line of 60 '-'; "Total VMS: <machines>    Total classes: <sum>". Each
// line is flushed. `class_count` answers a machine's number of classes.
void write_program_statistics(std::ostream& out, const ProgramTable& table,
                              const std::function<std::size_t(const ScriptVM*)>& class_count);

}  // namespace kvr::script

#include "script/language/handle_table.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace kvr::script {

void InstanceTable::free_row(std::int32_t row) {
    // Moved out first: releasing a member may release other rows.
    std::vector<ScriptValue> members = std::move(entry(row));
    if (ReleaseChain::too_deep()) {
        for (ScriptValue& member : members) ReleaseChain::wait(std::move(member));
        return;
    }
    const ReleaseChain step;
    members.clear();
}

InstanceValueTable::~InstanceValueTable() {
    // A tag may hold an instance value whose release reaches this table, so
    // the tags leave the entries before any of them is released.
    std::vector<ScriptValue> tags;
    tags.reserve(static_cast<std::size_t>(size()));
    for (std::int32_t handle = 0; handle < size(); ++handle) tags.push_back(std::move(entry(handle).tag));
}

void write_program_statistics(std::ostream& out, const ProgramTable& table,
                              const std::function<std::size_t(const ScriptVM*)>& class_count) {
    std::vector<bool> free(static_cast<std::size_t>(table.size()), false);
    for (std::int32_t handle = table.free_head(); handle != -1; handle = -table.count(handle)) {
        free[static_cast<std::size_t>(handle)] = true;
    }
    std::vector<const ScriptVM*> machines;
    for (std::int32_t handle = 0; handle < table.size(); ++handle) {
        const ScriptVM* machine = table.entry(handle).machine;
        if (!free[static_cast<std::size_t>(handle)] && machine != nullptr) machines.push_back(machine);
    }
    std::sort(machines.begin(), machines.end(), std::less<>());
    machines.erase(std::unique(machines.begin(), machines.end()), machines.end());

    std::size_t classes = 0;
    for (const ScriptVM* machine : machines) {
        const std::size_t count = class_count(machine);
        classes += count;
        out << "VM " << count << " classes " << std::endl;
    }
    out << std::string(60, '-') << std::endl;
    out << "Total VMS: " << machines.size() << "    Total classes: " << classes << std::endl;
}

}  // namespace kvr::script

#include "script/language/script_rte.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "script/combined_library.h"
#include "script/language/compiler/generator.h"
#include "script/language/compiler/parser.h"
#include "script/language/machine_stacks.h"
#include "script/language/operands.h"
#include "script/language/script_vm.h"
#include "script/library_helper.h"
#include "script/script_warning.h"
#include "utility/files/file_writer.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/text_start.h"

namespace kvr::script {

struct ScriptRTE::Handle {
    std::unique_ptr<LoadedScript> script;
    // Destroyed in list order after the machine.
    std::vector<std::unique_ptr<Library>> libraries;
};

namespace {

std::string line_text(const char* format, std::int32_t line) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, line);
    return buffer;
}

// Drops a machine, then the libraries it was made over, first to last.
void destroy_in_order(std::unique_ptr<ScriptVM>& machine, std::vector<std::unique_ptr<Library>>& libraries) {
    machine.reset();
    for (auto& library : libraries) library.reset();
    libraries.clear();
}

// What an earlier failed run left on the position stack (kept for its
// stack text), unless a run is in progress: native code that a script
// called may load or call scripts, and the positions of the calls that led
// to it stay below theirs.
void forget_positions() {
    if (!machine_running()) position_stack.clear();
}

}  // namespace

// The archive scanner.

bool ScriptRTE::ArchiveScanner::fill_block() {
    block_.resize(4096);
    block_used_ = 0;
    block_size_ = 0;
    if (archive_.position() >= archive_.size()) return false;
    const auto room = static_cast<std::uint32_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(block_.size()), archive_.size() - archive_.position()));
    block_size_ = archive_.checked_read(block_.data(), room);
    // A store that delivers less than the archive's size ends the source.
    if (block_size_ == 0) archive_.set_position(archive_.size(), 0);
    return block_size_ != 0;
}

void ScriptRTE::ArchiveScanner::read_start() {
    started_ = true;
    const TextStart start =
        read_text_start(std::string_view(block_.data() + block_used_, block_size_ - block_used_));
    if (start.wide.empty()) {
        block_used_ += start.utf8_mark;
        return;
    }
    // Read as bytes, wide text would stop at its first zero byte as an
    // unknown token; named, the user knows what to change. Nothing follows.
    block_used_ = block_size_;
    archive_.set_position(archive_.size(), 0);
    throw ScannerError("[ScriptRTE] " + archive_.name() + " is " + wide_text_description(start) +
                       "; scripts are read as UTF-8: save it as UTF-8");
}

// A line and its line feed, also after a last line that has none. LF, CR LF
// and a lone CR each end a line; a zero byte stays a character.
bool ScriptRTE::ArchiveScanner::read_chunk(std::string& chunk) {
    chunk.clear();
    if (block_used_ == block_size_ && !fill_block()) return false;
    if (!started_) {
        read_start();
        if (block_used_ == block_size_ && !fill_block()) return false;
    }
    for (;;) {
        const char* start = block_.data() + block_used_;
        const std::size_t left = block_size_ - block_used_;
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', left));
        const std::size_t before_feed = feed != nullptr ? static_cast<std::size_t>(feed - start) : left;
        const auto* ret = static_cast<const char*>(std::memchr(start, '\r', before_feed));
        if (ret != nullptr) {
            const auto length = static_cast<std::size_t>(ret - start);
            chunk.append(start, length);
            block_used_ += length + 1;
            // Its line feed may begin the next block.
            if (block_used_ == block_size_) fill_block();
            if (block_used_ < block_size_ && block_[block_used_] == '\n') ++block_used_;
            break;
        }
        if (feed != nullptr) {
            chunk.append(start, before_feed);
            block_used_ += before_feed + 1;
            break;
        }
        chunk.append(start, left);
        block_used_ = block_size_;
        if (!fill_block()) break;
    }
    chunk.push_back('\n');
    return true;
}

// Loaded scripts.

ScriptRTE::LoadedScript::LoadedScript(std::unique_ptr<ScriptVM> machine, ScriptRTE& environment,
                                      std::int32_t program)
    : machine_(std::move(machine)), environment_(&environment), program_(program) {}

ScriptValue ScriptRTE::LoadedScript::call_with(idstring function, const ArgumentList& arguments) {
    forget_positions();
    // The call may release this very script: what that left goes once the
    // outermost call is over (the error's text is made before).
    struct FreeAfter {
        ScriptRTE& environment;
        ~FreeAfter() { environment.free_released(); }
    } free_after{*environment_};
    try {
        return machine_->call_function(function, arguments);
    } catch (const VMError& error) {
        throw Error(environment_->format_error(error));
    }
}

ScriptValue ScriptRTE::LoadedScript::call(idstring function) {
    static const ArgumentList none;
    return call_with(function, none);
}

ScriptValue ScriptRTE::LoadedScript::call_with_numbers(idstring function, float first, float second) {
    // One list for the life of the process: the frame loop calls this twice
    // a frame.
    static ArgumentList numbers;
    numbers.clear();
    numbers.push_back(ScriptValue::from_number(first));
    numbers.push_back(ScriptValue::from_number(second));
    struct Empty {
        ~Empty() { numbers.clear(); }
    } empty_after;
    return call_with(function, numbers);
}

// The environment.

ScriptRTE::ScriptRTE(const std::string& library_folder, std::int32_t mode)
    : mode_(mode), library_folder_(normalize_path(library_folder, true, false)) {}

ScriptRTE::~ScriptRTE() {
    std::vector<std::unique_ptr<Handle>> released;
    released.swap(released_);
    for (std::unique_ptr<Handle>& handle : released) free_handle(std::move(handle));
    while (!handles_.empty()) release_script(handles_.begin()->first);
}

ScriptRTE::LoadedScript* ScriptRTE::load_script(const std::string& path, Library* parent) {
    forget_positions();
    std::int32_t program = -1;
    try {
        program = compile_or_load(path);
    } catch (const Error& error) {
        if (failed_imports_.empty()) throw;
        Handle scope_only;
        std::string text = with_failed_imports(
            error.what(), make_scope(scope_only, normalize_path(path, false, false), parent));
        std::unique_ptr<ScriptVM> none;
        destroy_in_order(none, scope_only.libraries);
        throw Error(text);
    }
    return instantiate(program, normalize_path(path, false, false), parent);
}

std::string ScriptRTE::with_failed_imports(const std::string& text, Library& scope) const {
    std::string said;
    for (const auto& [name, line] : failed_imports_) {
        if (scope.has_member(idstring(name))) continue;
        said += failed_source_ + "(" + std::to_string(line) +
                "): Script error: Cant find object to import (" + name + ")" + import_hint(scope, name) +
                "\n";
    }
    return said + text;
}

ScriptRTE::LoadedScript* ScriptRTE::load_script_text(const std::string& source) {
    forget_positions();
    return instantiate(compile_text(source), std::string(), nullptr);
}

void ScriptRTE::release_script(LoadedScript* script) {
    const auto found = handles_.find(script);
    if (script == nullptr || found == handles_.end()) return;
    std::unique_ptr<Handle> handle = std::move(found->second);
    handles_.erase(found);
    if (!machine_running()) {
        free_handle(std::move(handle));
        return;
    }
    // Its machine may be running below: it goes once no script runs.
    released_.push_back(std::move(handle));
    if (released_.size() == 1) {
        at_safe_point([] {
            if (ScriptRTE* const environment = ScriptRTE::instance()) environment->free_released();
        });
    }
}

void ScriptRTE::free_released() noexcept {
    if (machine_running()) return;
    // Freeing releases values, which may release scripts again.
    while (!released_.empty()) {
        std::vector<std::unique_ptr<Handle>> doomed;
        doomed.swap(released_);
        for (std::unique_ptr<Handle>& handle : doomed) free_handle(std::move(handle));
    }
}

void ScriptRTE::free_handle(std::unique_ptr<Handle> handle) noexcept {
    const std::int32_t program = handle->script->program_;
    destroy_in_order(handle->script->machine_, handle->libraries);
    handle.reset();
    release_program(program);
}

std::int32_t ScriptRTE::find_program(const std::string& path) const {
    const auto found = programs_by_name_.find(normalize_path(path, false, false));
    return found == programs_by_name_.end() ? -1 : found->second;
}

std::int32_t ScriptRTE::compile_or_load(const std::string& path) {
    failed_imports_.clear();
    const std::string name = normalize_path(path, false, false);
    if (const auto found = programs_by_name_.find(name); found != programs_by_name_.end())
        return found->second;

    VirtualFileSystem& files = VirtualFileSystem::instance();
    const std::string source = name + ".tsf";
    std::string compiled = name + ".txe";
    const bool has_source = files.exists(source);
    if (has_source) {
        // Beside the source, wherever that was found.
        const std::string full = files.full_path(source);
        if (full.size() >= 4) compiled = full.substr(0, full.size() - 4) + ".txe";
    }
    const bool has_compiled = files.exists(compiled);
    if (!has_source && !has_compiled) throw Error("Script: " + name + " not found!");
    if (!has_source && mode_ >= 3)
        throw Error("[ScriptRTE] Script " + name + " has no source to compile, only the compiled file " +
                    compiled);

    // Taken before the source is read: one changed meanwhile is compiled again next time.
    const FileStamp source_stamp = has_source ? files.stamp(source) : FileStamp();
    Archive archive;
    if (has_compiled && mode_ < 3) {
        try {
            archive = files.open(compiled, "r");
        } catch (const DiskError&) {
            // One that cannot be opened is compiled again, where there is a source.
            if (!has_source) throw;
        }
    }
    // Used only while its source is the one it was compiled from (a file of
    // an earlier engine does not say: it is compiled again).
    if (has_compiled && mode_ < 3 &&
        (!has_source || (archive.store() != nullptr && compiled_file_source(archive) == source_stamp))) {
        CompiledFile file;
        std::string reason = "it cannot be opened";
        CompiledFileStatus status = CompiledFileStatus::damaged;
        if (archive.store() != nullptr)
            status = read_compiled_file(archive, !skip_line_tables_, file, reason);
        if (status == CompiledFileStatus::loaded) {
            const std::int32_t index =
                store_program(std::move(file.code), file.code_size, std::move(file.lines), source, name);
            programs_by_name_[name] = index;
            if (!has_source) warn_cache_without_source("ScriptRTE", compiled, source);
            return index;
        }
        if (!has_source) {
            if (status == CompiledFileStatus::wrong_magic) reason = "it is not a compiled script";
            throw Error("[ScriptRTE] Compiled script " + compiled + " cannot be used: " + reason);
        }
    }

    archive = files.open(source, "r");
    if (archive.store() == nullptr) throw Error("Script: " + name + " not found!");
    const std::int32_t index =
        compile(archive, source, name, mode_ != 0 ? compiled : std::string(), source_stamp);
    programs_by_name_[name] = index;
    return index;
}

std::int32_t ScriptRTE::compile_text(const std::string& source) {
    Archive archive("<string>", new ConstMemoryDataStore(source.data(), source.size()), 0,
                    static_cast<std::int64_t>(source.size()), false);
    return compile(archive, "<string>", "<string>", std::string(), FileStamp());
}

std::int32_t ScriptRTE::compile(Archive& source, const std::string& source_path, const std::string& name,
                                const std::string& compiled_path, const FileStamp& source_stamp) {
    ArchiveScanner scanner(source);
    Parser parser(scanner);
    Generator generator;
    if (!parser.parse() || !parser.generate(generator)) {
        failed_source_ = scanner.source_name();
        const std::vector<std::string>& names = parser.import_names();
        const std::vector<std::int32_t>& lines = parser.import_lines();
        for (std::size_t i = 0; i < names.size() && i < lines.size(); ++i)
            failed_imports_.emplace_back(names[i], lines[i]);
        throw Error(parser.error_text());
    }

    const CodeBytes& bytes = generator.code();
    const auto size = static_cast<std::uint32_t>(bytes.size());
    auto code = std::make_unique<std::uint8_t[]>(size);
    std::memcpy(code.get(), bytes.data(), size);
    const std::vector<std::int32_t>& line_table = generator.lines();
    const std::int32_t index =
        store_program(std::move(code), size, std::make_unique<LineMap>(line_table), source_path, name);
    // Saved before it first runs: the machine rewrites names in place.
    if (!compiled_path.empty())
        save_compiled(compiled_path, programs_[static_cast<std::size_t>(index)], line_table, source_stamp);
    return index;
}

void ScriptRTE::save_compiled(const std::string& compiled_path, const Program& program,
                              const std::vector<std::int32_t>& lines, const FileStamp& source_stamp) {
    const bool with_lines = mode_ == 2 || mode_ == 4;
    const auto write = [&](Archive& archive) {
        write_compiled_file(archive, program.code.get(), program.code_size,
                            with_lines ? lines.data() : nullptr, program.source_path, source_stamp);
    };
    std::string failure;
    try {
        if (write_file_whole(compiled_path, write, failure)) return;
    } catch (const std::exception& error) {
        failure = compiled_path + ": " + error.what();
    }
    // The program runs anyway.
    script::warn_once("ScriptRTE", "The compiled script is not saved: " + failure);
}

// The program table.

std::int32_t ScriptRTE::allocate_program() {
    ++live_;
    if (free_head_ < 0) {
        programs_.emplace_back();
        counts_.push_back(0);
        next_free_.push_back(-1);
        return static_cast<std::int32_t>(programs_.size() - 1);
    }
    const std::int32_t index = free_head_;
    free_head_ = next_free_[static_cast<std::size_t>(index)];
    counts_[static_cast<std::size_t>(index)] = 0;
    return index;
}

std::int32_t ScriptRTE::store_program(std::unique_ptr<std::uint8_t[]> code, std::uint32_t size,
                                      std::unique_ptr<LineMap> lines, const std::string& source_path,
                                      const std::string& name) {
    const std::int32_t index = allocate_program();
    Program& program = programs_[static_cast<std::size_t>(index)];
    program.source_path = source_path;
    program.name = name;
    program.code = std::move(code);
    program.code_size = size;
    program.lines = std::move(lines);
    return index;
}

void ScriptRTE::add_program_ref(std::int32_t program) { ++counts_[static_cast<std::size_t>(program)]; }

void ScriptRTE::release_program(std::int32_t program) {
    const auto at = static_cast<std::size_t>(program);
    if (--counts_[at] > 0) return;
    Program& record = programs_[at];
    const auto named = programs_by_name_.find(record.name);
    if (named != programs_by_name_.end() && named->second == program) programs_by_name_.erase(named);
    record = Program();
    counts_[at] = -1;
    next_free_[at] = free_head_;
    free_head_ = program;
    --live_;
}

// Instantiation.

UnionLibrary& ScriptRTE::make_scope(Handle& handle, const std::string& script_path, Library* parent) {
    auto scope = std::make_unique<UnionLibrary>();
    UnionLibrary* const scope_view = scope.get();
    handle.libraries.push_back(std::move(scope));
    scope_view->add_library(parent);
    scope_view->add_library(root_library_);
    auto folder = std::make_unique<DirectoryLibrary>(*this, library_folder_, root_library_);
    DirectoryLibrary* const folder_view = folder.get();
    const std::size_t last = script_path.rfind('\\');
    if (last != std::string::npos) {
        const std::string own_folder = script_path.substr(0, last + 1) + "lib\\";
        if (own_folder != library_folder_) {
            auto inner = std::make_unique<UnionLibrary>();
            inner->add_library(folder_view);
            inner->add_library(root_library_);
            auto own = std::make_unique<DirectoryLibrary>(*this, own_folder, inner.get());
            scope_view->add_library(own.get());
            handle.libraries.push_back(std::move(inner));
            handle.libraries.push_back(std::move(own));
        }
    }
    scope_view->add_library(folder_view);
    handle.libraries.push_back(std::move(folder));
    return *scope_view;
}

ScriptRTE::LoadedScript* ScriptRTE::instantiate(std::int32_t program, const std::string& script_path,
                                                Library* parent) {
    add_program_ref(program);
    auto handle = std::make_unique<Handle>();
    std::unique_ptr<ScriptVM> machine;
    try {
        machine = std::make_unique<ScriptVM>(&make_scope(*handle, script_path, parent));
        const Program& code = programs_[static_cast<std::size_t>(program)];
        machine->start(code.code.get(), code.code_size);
    } catch (const VMError& error) {
        const std::string text = format_error(error);
        destroy_in_order(machine, handle->libraries);
        release_program(program);
        throw Error(text);
    } catch (...) {
        destroy_in_order(machine, handle->libraries);
        release_program(program);
        throw;
    }
    handle->script.reset(new LoadedScript(std::move(machine), *this, program));
    LoadedScript* const script = handle->script.get();
    handles_.emplace(script, std::move(handle));
    return script;
}

// Positions and texts.

ScriptRTE::Location ScriptRTE::locate(const std::uint8_t* position) const {
    for (std::size_t i = 0; i < programs_.size(); ++i) {
        const Program& program = programs_[i];
        if (counts_[i] < 1 || !program.code) continue;
        // Compared as addresses: the position may belong to no program.
        const auto start = reinterpret_cast<std::uintptr_t>(program.code.get());
        const auto at = reinterpret_cast<std::uintptr_t>(position);
        if (at >= start && at - start < program.code_size)
            return {&program, static_cast<std::uint32_t>(at - start)};
    }
    return {};
}

namespace {

// The start of the instruction that holds the byte at `offset`, found by
// walking the code from its start; instructions run in line with no gaps.
std::uint32_t instruction_start(const std::uint8_t* code, std::uint32_t size, std::uint32_t offset) {
    std::uint32_t start = 0;
    while (start < size && is_valid_opcode(code[start])) {
        const std::uint32_t next =
            start + 1 + operand_size(static_cast<Opcode>(code[start]), code + start + 1);
        if (offset < next) return start;
        start = next;
    }
    return offset;
}

std::int32_t line_at(const LineMap* lines, std::uint32_t offset, std::int32_t fallback) {
    return lines == nullptr ? fallback : lines->line_at(offset, fallback);
}

}  // namespace

std::string ScriptRTE::format_error(const VMError& error) const {
    std::string source = "???";
    std::int32_t line = -1;
    const Location where = locate(error.position());
    if (where.program != nullptr) {
        source = where.program->source_path;
        // The machine reports the byte after the opcode (after the name for
        // import and get_member): the failing instruction holds the byte
        // before the position, and its opcode byte carries the line.
        const std::uint32_t inside = where.offset > 0 ? where.offset - 1 : 0;
        line = line_at(where.program->lines.get(),
                       instruction_start(where.program->code.get(), where.program->code_size, inside), -1);
    }
    // An engine component's message keeps its bracketed name first, as the
    // component's own messages at a script's line do.
    const std::string_view message = error.what();
    std::size_t prefix = 0;
    if (message.size() > 2 && message[0] == '[') {
        const std::size_t close = message.find("] ");
        if (close != std::string_view::npos &&
            message.substr(1, close - 1).find_first_of(" []") == std::string_view::npos)
            prefix = close + 2;
    }
    return std::string(message.substr(0, prefix)) + source + line_text("(%d): ", line) +
           std::string(message.substr(prefix));
}

std::string ScriptRTE::format_call_stack(const std::vector<const std::uint8_t*>& stack) const {
    std::string text;
    for (std::size_t i = stack.size(); i-- > 0;) {
        std::string source = "???";
        std::int32_t line = 0;
        const Location where = locate(stack[i]);
        if (where.program != nullptr) {
            source = where.program->source_path;
            line = line_at(where.program->lines.get(), where.offset, 0);
        }
        text += "\t" + source + line_text("(%d)", line) + "\n";
    }
    return text;
}

std::string ScriptRTE::script_stack_text() const { return format_call_stack(call_positions()); }

std::string ScriptRTE::calling_position() const {
    if (!machine_running()) return {};
    const std::vector<const std::uint8_t*> positions = call_positions();
    if (positions.empty()) return {};
    const Location where = locate(positions.back());
    if (where.program == nullptr) return {};
    return where.program->source_path +
           line_text("(%d)", line_at(where.program->lines.get(), where.offset, 0));
}

}  // namespace kvr::script

// The script run-time environment: script paths in, running programs out.
//
// ScriptRTE finds a script through the virtual file system as a source
// (".tsf") or compiled file (".txe"), uses the compiled file while it is at
// least as new as the source (modes below), otherwise compiles the source
// and saves the result beside it, keeps one reference-counted table of
// programs shared by every user, builds each loaded script's import scope
// and runs its top-level code. LoadedScript handles call script functions
// by name for native code.
//
// Modes: 0 use current compiled files, save nothing; 1 and 2 use them and
// save after compiling (2 with the line table); 3 and 4 always compile and
// save (4 with the line table). A compiled file is verified before its code
// runs (compiled_file.h); one that fails is compiled again from its source,
// and without a source the load fails naming the file. In modes 3 and 4 a
// script found only as a compiled file fails naming the script. Compiled
// files are written whole or not at all (utility/files/file_writer.h), so a
// reader never sees half a file; one that cannot be written is said once and
// the program runs anyway.
//
// Ownership: the environment owns its program records (code and line map),
// the handles it gave out (each with its machine and the libraries made for
// it) and the folder-tree cache of its script folders. The root library is
// the application's and is not owned. One environment per process,
// registered by its constructor; a second one ends the process.
//
// Errors: ScriptRTE::Error (a kvr::ErrorWithCStack) for every failure to
// load; a VMError of a script's code becomes one with the text
// "source(line): message" (format_error). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/language/compiled_file.h"
#include "script/language/compiler/scanner.h"
#include "script/library.h"
#include "script/script_error.h"
#include "utility/files/Archive.h"
#include "utility/objects/singleton.h"
#include "utility/system/error.h"

namespace kvr::script {

class ScriptVM;
class UnionLibrary;
class VMError;

class ScriptRTE : public Singleton<ScriptRTE> {
public:
    // Names the script's file and line itself: members it passes through
    // leave it as it is.
    class Error : public ErrorWithCStack, public PlacedError {
    public:
        explicit Error(const std::string& message) : ErrorWithCStack(message) {}
    };

    class LoadedScript {
    public:
        // Calls the program's top-level function without arguments, with an
        // empty script position stack; void when there is no such function.
        // A VMError comes back as Error with the position text.
        ScriptValue call(idstring function);
        ScriptValue call_with_numbers(idstring function, float first, float second);
        // The same with any arguments (the developer tool's entry).
        ScriptValue call_with(idstring function, const ArgumentList& arguments);

        ScriptVM& machine() { return *machine_; }
        std::int32_t program() const { return program_; }

    private:
        friend class ScriptRTE;
        LoadedScript(std::unique_ptr<ScriptVM> machine, ScriptRTE& environment, std::int32_t program);

        std::unique_ptr<ScriptVM> machine_;
        ScriptRTE* environment_;
        std::int32_t program_;
    };

    // Reads script source out of an archive (not owned), line by line, in
    // blocks, as other editors save it: a UTF-8 byte-order mark at the start
    // is skipped; LF, CR LF and a lone CR each end a line (as the XML reader
    // counts them), and every line, the last too, reaches the scanner ending
    // in one line feed; a zero byte reads as Scanner::nul_byte and the end
    // as 0. A source in UTF-16 or UTF-32 (by its byte-order mark, or by the
    // zero bytes of its first character) is refused at the first read with
    // ScannerError "[ScriptRTE] <name> is <encoding> text ...", and then
    // reads as ended.
    class ArchiveScanner final : public Scanner {
    public:
        explicit ArchiveScanner(Archive& archive) : archive_(archive) {}
        std::string source_name() const override { return archive_.name(); }
        // One line at a time.
        bool read_chunk(std::string& chunk) override;

    private:
        // The next block of the archive; false at its end.
        bool fill_block();
        // At the first block: steps over a UTF-8 mark, refuses the wide
        // encodings.
        void read_start();

        Archive& archive_;
        std::string block_;
        std::size_t block_used_ = 0;
        std::size_t block_size_ = 0;
        bool started_ = false;
    };

    class DirectoryLibrary;

    // One compiled program. The code buffer never moves while the record
    // lives (machines hold pointers into it).
    struct Program {
        std::string source_path;  // name + ".tsf", or "<string>"
        std::string name;         // normalised script name, or "<string>"
        std::unique_ptr<std::uint8_t[]> code;
        std::uint32_t code_size = 0;
        std::unique_ptr<LineMap> lines;
    };

    // folder: the library folder ("\\data\\lib" for the application).
    ScriptRTE(const std::string& library_folder, std::int32_t mode);
    ~ScriptRTE();
    ScriptRTE(const ScriptRTE&) = delete;
    ScriptRTE& operator=(const ScriptRTE&) = delete;

    // compile_or_load, then instantiate. Throws Error.
    LoadedScript* load_script(const std::string& path, Library* parent);
    // compile_text, then instantiate without path or parent.
    LoadedScript* load_script_text(const std::string& source);
    // Ignores null and handles this environment did not give out. While a
    // script runs (the released one may be on the stack), the handle is
    // taken back at once but its machine, libraries and program go only
    // once no script runs: when the outermost call through a handle
    // returns, or at the next safe point (library_helper.h).
    void release_script(LoadedScript* script);

    // The program of the script, shared by name while it is loaded.
    std::int32_t compile_or_load(const std::string& path);
    // A new program, never shared, never saved.
    std::int32_t compile_text(const std::string& source);
    // Runs the program's top-level code over a new import scope (the parent,
    // the root library, the script's own "lib\\" folder, the library
    // folder); a failure releases everything the attempt took.
    LoadedScript* instantiate(std::int32_t program, const std::string& script_path, Library* parent);

    // The program counts: +1 per user; at 0 the program is unloaded.
    void add_program_ref(std::int32_t program);
    void release_program(std::int32_t program);

    // "source(line): message" for an error of a script's code.
    std::string format_error(const VMError& error) const;
    // The script call stack, innermost first: "\tsource(line)\n" per entry.
    std::string script_stack_text() const;
    // "source(line)" of the innermost script call in progress; empty when
    // no script runs.
    std::string calling_position() const;
    std::string format_call_stack(const std::vector<const std::uint8_t*>& stack) const;

    void set_root_library(Library* root) { root_library_ = root; }
    Library* root_library() const { return root_library_; }
    void set_skip_line_tables(bool skip) { skip_line_tables_ = skip; }
    std::int32_t mode() const { return mode_; }
    const std::string& library_folder() const { return library_folder_; }

    const Program& program(std::int32_t index) const { return programs_[static_cast<std::size_t>(index)]; }
    std::int32_t program_count(std::int32_t index) const { return counts_[static_cast<std::size_t>(index)]; }
    std::int32_t live_programs() const { return live_; }
    // The program's index when it is loaded under that name, else -1.
    std::int32_t find_program(const std::string& path) const;

    // Folder trees of script folders (directory_library.cpp), read once per
    // environment. Entry name -> subtree; null for a script.
    struct FolderTree {
        std::map<std::string, std::unique_ptr<FolderTree>> entries;
    };
    const FolderTree& folder_tree(const std::string& folder);

private:
    struct Handle;
    struct Location {
        const Program* program = nullptr;
        std::uint32_t offset = 0;
    };

    // Frees the handles released during a run, unless a script runs.
    void free_released() noexcept;
    void free_handle(std::unique_ptr<Handle> handle) noexcept;
    std::int32_t allocate_program();
    void free_program(std::int32_t index);
    std::int32_t store_program(std::unique_ptr<std::uint8_t[]> code, std::uint32_t size,
                               std::unique_ptr<LineMap> lines, const std::string& source_path,
                               const std::string& name);
    // Parses and generates; throws Error with the parser's text. The
    // compiled file, when saved, records source_stamp as its source's.
    std::int32_t compile(Archive& source, const std::string& source_path, const std::string& name,
                         const std::string& compiled_path, const FileStamp& source_stamp);
    // The text of a failed compile, after a line for each import of that
    // source that names nothing in the scope: a misspelt library is said at
    // its import, not only where its right name is used ("Id not found").
    std::string with_failed_imports(const std::string& text, Library& scope) const;
    // The import scope of a script (see instantiate), its libraries kept by
    // the handle.
    UnionLibrary& make_scope(Handle& handle, const std::string& script_path, Library* parent);
    void save_compiled(const std::string& compiled_path, const Program& program,
                       const std::vector<std::int32_t>& lines, const FileStamp& source_stamp);
    // The loaded program whose code holds the address.
    Location locate(const std::uint8_t* position) const;

    Library* root_library_ = nullptr;
    // The imports of the source whose compile failed last, with their lines
    // and the source's name as its errors give it.
    std::vector<std::pair<std::string, std::int32_t>> failed_imports_;
    std::string failed_source_;
    std::map<std::string, std::int32_t> programs_by_name_;
    std::vector<Program> programs_;
    std::vector<std::int32_t> counts_;  // -1 for a free record
    std::vector<std::int32_t> next_free_;
    std::int32_t free_head_ = -1;
    std::int32_t live_ = 0;
    std::map<LoadedScript*, std::unique_ptr<Handle>> handles_;
    // Released while a script ran; freed by free_released.
    std::vector<std::unique_ptr<Handle>> released_;
    std::int32_t mode_;
    std::string library_folder_;
    bool skip_line_tables_ = false;
    std::map<std::string, std::unique_ptr<FolderTree>> folder_trees_;
};

// A library answering dotted names from one script folder: "ui.menu" is the
// script menu in the sub-folder ui, "ui.menu.open" its member open. Scripts
// are loaded on first use over the scope [this folder, parent] and stay
// loaded while the folder library lives. A failed load leaves nothing
// behind, so the next import tries again. Missing names and members throw
// TSError "Script error: Cant find object to import (<name>)".
class ScriptRTE::DirectoryLibrary final : public Library {
public:
    DirectoryLibrary(ScriptRTE& environment, const std::string& folder, Library* parent);
    ~DirectoryLibrary() override;
    DirectoryLibrary(const DirectoryLibrary&) = delete;
    DirectoryLibrary& operator=(const DirectoryLibrary&) = delete;

    bool has_member(idstring member) override;
    ScriptValue to_value() override { return {}; }
    ScriptValue get_member(idstring member) override;
    void collect_classes(std::vector<ClassRecord>& records) override;
    // The folder's scripts, dotted through its sub-folders ("ui.menu").
    void member_names(std::vector<std::string>& names) override;

    const std::string& folder() const { return folder_; }

private:
    struct Found {
        bool found = false;
        std::string path;  // folder-relative, backslashes, no extension
        std::string rest;  // after the script's name; may be empty
    };
    struct Loaded {
        std::unique_ptr<ScriptVM> machine;
        std::int32_t program = -1;
    };
    Found find_script(const std::string& name);

    ScriptRTE* environment_;
    std::string folder_;
    std::unique_ptr<UnionLibrary> scope_;
    std::map<std::string, Loaded> scripts_;
};

}  // namespace kvr::script

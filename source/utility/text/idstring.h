// Interned names.
//
// Every name the engine compares at run time (XML tags and attributes, script
// members, shader parameters, sound cues) is an idstring: a 32-bit index into
// one process-wide name table. Equal texts always get equal ids, so names
// compare and hash as integers; the text of an id is one indexed access.
// Names are never removed and an id stays valid for the life of the process.
// Id 0 is the empty text. Ids follow the order of first interning, so they
// mean nothing outside the process that made them.
//
// The table is made on first use (also from a static initialiser) and never
// destroyed. Interning, lookup and text access may run on any thread: a short
// lock guards interning, and texts live in chunks that never move, so a
// reference returned by text() stays valid while the table grows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvr::script {

// An interned text and its text_hash (utility/text/text_hash.h), computed
// once when the text was interned, so that tables keyed by texts take an
// id's hash with one load.
struct interned_text {
    std::string text;
    std::uint32_t hash = 0;
};

class idstring {
public:
    constexpr idstring() = default;
    idstring(std::string_view text);          // interns the text
    idstring(const std::string& text) : idstring(std::string_view(text)) {}
    idstring(const char* text) : idstring(std::string_view(text)) {}

    // An id the table handed out; not checked.
    static constexpr idstring from_id(std::int32_t id) {
        idstring name;
        name.id_ = id;
        return name;
    }

    constexpr std::int32_t id() const { return id_; }
    constexpr bool empty() const { return id_ == 0; }

    // The text of the id, valid for the life of the process.
    const std::string& text() const { return text(id_); }
    static const std::string& text(std::int32_t id);
    // The text with its hash, valid for the life of the process.
    const interned_text& interned() const;

    friend constexpr bool operator==(idstring a, idstring b) { return a.id_ == b.id_; }
    friend constexpr bool operator==(idstring a, std::int32_t id) { return a.id_ == id; }
    friend constexpr auto operator<=>(idstring a, idstring b) { return a.id_ <=> b.id_; }

private:
    std::int32_t id_ = 0;
};

// The process-wide name table behind idstring.
class idstring_table {
public:
    static idstring_table& instance();

    // The id of the text, appending it when new.
    std::int32_t intern(std::string_view text);
    // The same with the text's text_hash (utility/text/text_hash.h), when
    // the caller has it already.
    std::int32_t intern(std::string_view text, std::uint32_t hash);
    // The id of the text, or -1 when it was never interned.
    std::int32_t find(std::string_view text) const;
    // The text of an id the table handed out; the id is not checked.
    const std::string& text(std::int32_t id) const;
    const interned_text& interned(std::int32_t id) const;

    std::int32_t count() const;
    std::int32_t bucket_count() const;

    // h = h * 65599 + c over the bytes up to the first zero, c signed;
    // then |h + (h >> 5)| as an unsigned number.
    static std::uint32_t hash_name(std::string_view text);

    idstring_table(const idstring_table&) = delete;
    idstring_table& operator=(const idstring_table&) = delete;

private:
    idstring_table();
    struct State;
    State* state_;
};

}  // namespace kvr::script

template <>
struct std::hash<kvr::script::idstring> {
    std::size_t operator()(kvr::script::idstring name) const noexcept {
        return static_cast<std::size_t>(name.id());
    }
};

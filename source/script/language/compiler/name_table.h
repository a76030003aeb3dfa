// The texts of one compilation's names and literals, each kept once.
//
// The parser interns the text of every identifier, number and string token
// and of the names it makes itself; scopes and intermediate instructions
// then hold the small id instead of a copy of the text, and compare names by
// id. Id 0 is the empty text. Ids and the texts they name stay valid as long
// as the table (texts never move).
//
// One table per parser, on its thread. Interning only fails when memory
// runs out (std::bad_alloc).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::script {

class NameTable {
public:
    NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // The text's id, made when the text is new.
    std::int32_t intern(std::string_view text);
    // The text's id, or -1 when it was never interned.
    std::int32_t find(std::string_view text) const;
    const std::string& text(std::int32_t id) const { return *texts_[static_cast<std::size_t>(id)]; }
    std::int32_t size() const { return static_cast<std::int32_t>(texts_.size()); }

private:
    static std::uint32_t hash(std::string_view text);
    // The slot that holds the text's id, or the empty slot where it belongs.
    std::size_t slot_of(std::string_view text, std::uint32_t hash) const;
    void grow();

    // Open addressing: per slot the id + 1 (0 empty) and the text's hash.
    struct Slot {
        std::int32_t id_plus_one = 0;
        std::uint32_t hash = 0;
    };
    std::vector<Slot> slots_;
    std::deque<std::string> storage_;  // a deque never moves what it holds
    std::vector<const std::string*> texts_;
};

}  // namespace kvr::script

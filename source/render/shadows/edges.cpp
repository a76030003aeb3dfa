#include "render/shadows/edges.h"

#include <algorithm>
#include <tuple>

#include "utility/files/archive_values.h"

namespace kvr {

namespace {

auto sort_key(const EdgeRecord& e) {
    return std::tie(e.first_triangle, e.second_triangle, e.first_vertex, e.second_vertex);
}

}  // namespace

void Edges::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, record_bytes);
    std::vector<EdgeRecord> loaded(count);
    for (EdgeRecord& e : loaded) {
        e.first_triangle = read_value<std::uint32_t>(archive);
        e.second_triangle = read_value<std::uint32_t>(archive);
        e.first_vertex = read_value<std::uint16_t>(archive);
        e.second_vertex = read_value<std::uint16_t>(archive);
    }
    edges = std::move(loaded);
}

void Edges::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_value(archive, static_cast<std::uint32_t>(edges.size()));
    for (const EdgeRecord& e : edges) {
        write_value(archive, e.first_triangle);
        write_value(archive, e.second_triangle);
        write_value(archive, e.first_vertex);
        write_value(archive, e.second_vertex);
    }
}

void Edges::sort() {
    std::sort(edges.begin(), edges.end(),
              [](const EdgeRecord& a, const EdgeRecord& b) { return sort_key(a) < sort_key(b); });
}

void AuthorTag::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    archive.read_string(first_text);
    archive.read_string(second_text);
    number = read_value<std::uint32_t>(archive);
    read_value<std::uint32_t>(archive);
}

void AuthorTag::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    archive.write_string(first_text);
    archive.write_string(second_text);
    write_value(archive, number);
    write_value(archive, format_word);
}

}  // namespace kvr

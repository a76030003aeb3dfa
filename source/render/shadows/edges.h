// The edge list of a closed mesh, which stencil shadow volumes are built
// from, and the author tag that the same archives carry.
//
// An edge record names the two triangles that share an edge (triangle t
// uses indices 3t, 3t + 1, 3t + 2 of the model's index producer) and the
// edge's two vertices as a corner of the first triangle uses them; the
// second triangle may use other vertices at the same positions (split
// vertices), so the shadow methods match its corners by position. The
// orientation word is not stored: loaded lists hold 0, and the silhouette
// search sets it in the lists it builds.
//
// Records (little-endian), after the PersistentObject part (the name):
// - Edges: u32 count n, then n x (u32 first triangle, u32 second triangle,
//   u16 first vertex, u16 second vertex). finish_load sorts the records by
//   (first triangle, second triangle, first vertex, second vertex).
// - AuthorTag: two zero-terminated texts, u32 number, u32 format word
//   (0x04031D5F written, ignored when read).
//
// Edge lists take no part in cloning: clones share them. The shader shadow
// method empties a list once its indices were uploaded (release_data).
//
// Main thread only. load fails with the archive's range error (naming the
// file) for a count or a record that does not fit what is left, before it
// changes the list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

struct EdgeRecord {
    std::uint32_t first_triangle = 0;
    std::uint32_t second_triangle = 0;
    std::uint16_t first_vertex = 0;
    std::uint16_t second_vertex = 0;
    // 1 when the first triangle faces the light (silhouette lists only).
    std::uint32_t orientation = 0;

    friend bool operator==(const EdgeRecord&, const EdgeRecord&) = default;
};

class Edges : public Class<Edges, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x3b444659;
    // The stored bytes of one record.
    static constexpr std::uint32_t record_bytes = 12;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override { sort(); }

    // Ascending by the four stored fields, orientation ignored.
    void sort();
    // Empties the list and frees its storage.
    void release_data() { std::vector<EdgeRecord>().swap(edges); }

    std::vector<EdgeRecord> edges;
};

class AuthorTag : public Class<AuthorTag, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x7623c465;
    static constexpr std::uint32_t format_word = 0x04031d5f;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    std::string first_text;
    std::string second_text;
    std::uint32_t number = 0;
};

}  // namespace kvr

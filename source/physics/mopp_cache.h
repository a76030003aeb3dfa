// The mesh shape cache: compiled trees of triangle meshes ("MOPP code"),
// kept in small files beside the files the meshes came from.
//
// A MoppCache is one request, made on the stack by a shape builder and used
// once: the source path of the mesh's file, an id naming the mesh inside it
// and the kit mesh itself (not owned). load_or_build answers the cached
// code while the source's size and time are those the cache records
// (file_stamp.h) and it reads back whole, else builds the code with the kit
// and, while cache writing is on (the context's `compile` `mopps`, on by
// default), writes it.
//
// Cache path: the source's full path cut before its first ".", then "." +
// id + ".mopp"; an id of 31 characters or more becomes its first 20
// characters, "_" and the id's name hash in lower-case hexadecimal. File
// layout in docs/mesh_shape_cache.md: the code-info vector (4 floats), the
// byte count N (u32), N bytes of the kit's tree and the source's record.
//
// Failures: a cache that is missing, not made from the source as it is (or
// without the record: an earlier engine's), of the wrong
// size, version or layout, cut short, or built for another mesh is rebuilt
// and rewritten; nothing is reported. A cache is written whole or not at all
// (utility/files/file_writer.h), so a reader never sees half a file; a cache
// that cannot be written is said once and leaves the built code usable. A mesh without triangles
// gives null. Errors of the file systems themselves pass through.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "utility/files/file_stamp.h"

namespace kvr {

namespace rigid_body {
class MoppCode;
class TriangleMeshShape;
}  // namespace rigid_body

// Whether built codes are written to cache files.
void set_mopp_cache_writing(bool on);
bool mopp_cache_writing_enabled();

class MoppCache {
public:
    MoppCache(std::string source_path, std::string id, const rigid_body::TriangleMeshShape* mesh);

    const std::string& cache_file_name() const { return cache_path_; }
    bool is_fresh() const;
    // The caller owns one reference of the result (null without triangles).
    rigid_body::MoppCode* load_or_build();
    // Null when the cache does not open or does not read back whole for
    // this mesh.
    rigid_body::MoppCode* read_cache() const;
    void write_cache(const rigid_body::MoppCode& code) const;
    // The reader behind read_cache, over a whole file's bytes.
    static rigid_body::MoppCode* parse_cache(const std::uint8_t* bytes, std::size_t size,
                                             const rigid_body::TriangleMeshShape& mesh);

    // Whether the last load_or_build took the code from the cache.
    bool used_cache() const { return used_cache_; }

    // The cache path rule, for a full source path.
    static std::string cache_path_for(const std::string& full_source_path, const std::string& id);

private:
    std::string source_path_;
    std::string id_;
    std::string cache_path_;
    const rigid_body::TriangleMeshShape* mesh_;
    FileStamp source_stamp_;  // the source as the mesh was read from it
    bool used_cache_ = false;
};

}  // namespace kvr

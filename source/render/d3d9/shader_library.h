// Shader libraries: the records of ".torvan" shader-library archives
// (docs/shader_libraries.md) and the engine's own library.
//
// A library (D3DShaderLibrary) lists shaders; a shader (D3DShader) lists
// the passes that draw an atom one after another; a pass (D3DShaderPass)
// holds the GLSL of its vertex and fragment stages. The three are
// persistent objects written and read as an object archive: the library's
// and the shader's records name their shaders and passes by reference id.
// Archives hold them only while the shader-library manager of a Direct3D
// device registers them with the object factory, so the start-up census
// does not count them.
//
// A shader named after a render template draws the template's plain
// methods; the engine's library (engine_shader_library) has "GOURAUD",
// "Diffuse", "Sprite" (the GUI's videos), "DiffuseBump", "Halo",
// "MassUnitBillboard" (far mass units' quads: their fade and variation come
// in the image-pixel input), "Pulse" (Diffuse times a "glow" value of the
// parameter sources) and "Lightmapped" (Diffuse lit by the parameter
// sources' "lightmap_texture" through the coordinate set texcoord3).
//
// Ownership: a ShaderLibraryFile owns every object it read. Main thread
// only. read_shader_library throws the archive's errors and
// kvr::ErrorWithCStack "[ShaderLibraryManager] <archive>: ..." for records
// of other classes, broken references or an archive without a library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/class.h"
#include "utility/objects/persistent_object.h"

class Archive;

namespace kvr::wd3d {

class D3DShaderPass : public Class<D3DShaderPass, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x214b1aaf;
    static constexpr bool archived = false;

    // Record: the name, then the vertex and the fragment GLSL, each a u32
    // byte count and the bytes.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    std::string vertex_source;
    std::string fragment_source;
};

class D3DShader : public Class<D3DShader, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x7f3552d1;
    static constexpr bool archived = false;

    // Record: the name, a u32 count, that many pass reference ids.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    // Not owned; a reference to no pass stays null and is skipped.
    std::vector<D3DShaderPass*> passes;
};

class D3DShaderLibrary : public Class<D3DShaderLibrary, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x12812c1a;
    static constexpr bool archived = false;

    // Record: the name, a u32 count, that many shader reference ids.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    // Not owned.
    std::vector<D3DShader*> shaders;
};

// The objects of one library, owned together.
struct ShaderLibraryFile {
    std::vector<std::unique_ptr<PersistentObject>> objects;
    // The first library of the archive.
    D3DShaderLibrary* library = nullptr;

    // The library's shaders' names, in its order (unnamed ones included).
    std::vector<script::idstring> shader_names() const;
};

// Reads a shader-library archive (see above for the errors).
std::unique_ptr<ShaderLibraryFile> read_shader_library(Archive& archive);
// Writes the library, its shaders and their passes as one archive.
void write_shader_library(Archive& archive, const D3DShaderLibrary& library);

// The engine's library, made from the GLSL compiled into the program.
std::unique_ptr<ShaderLibraryFile> engine_shader_library();

}  // namespace kvr::wd3d

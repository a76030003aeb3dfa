#include "render/d3d9/shader_library.h"

#include <algorithm>

#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr::wd3d {

using script::idstring;

namespace {

// Class id, reference id and size: the least a record takes.
constexpr std::uint64_t shader_record_header = 12;

std::string read_source(Archive& archive) {
    const auto size = read_value<std::uint32_t>(archive);
    require_bytes(archive, size, 1);
    std::string text(size, '\0');
    if (size != 0) read_bytes(archive, text.data(), size);
    return text;
}

void write_source(Archive& archive, const std::string& text) {
    write_value(archive, static_cast<std::uint32_t>(text.size()));
    if (!text.empty()) archive.checked_write(text.data(), static_cast<std::uint32_t>(text.size()));
}

template <class T>
void read_references(Archive& archive, ReferenceMap& references, std::vector<T*>& targets) {
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, 4);
    // Sized before any request: the patchers hold the entries' addresses.
    targets.assign(count, nullptr);
    for (T*& target : targets) references.request_ref(read_value<std::uint32_t>(archive), &target);
}

template <class T>
void write_references(Archive& archive, ReferenceMap& references, const std::vector<T*>& targets) {
    write_value(archive, static_cast<std::uint32_t>(targets.size()));
    for (T* target : targets) write_value(archive, references.id_of(target, false));
}

PersistentObject* create_record(std::uint32_t type) {
    switch (type) {
        case D3DShaderLibrary::class_id:
            return new D3DShaderLibrary;
        case D3DShader::class_id:
            return new D3DShader;
        case D3DShaderPass::class_id:
            return new D3DShaderPass;
        default:
            return nullptr;
    }
}

// The engine's GLSL. Every vertex stage turns Direct3D's clip space (depth
// 0..w) into GL's (-w..w).
constexpr const char* vertex_head = R"(#version 330 core
uniform mat4 world;
uniform mat4 world_view_projection;
uniform vec4 material_diffuse;
uniform vec4 ambient;
uniform int light_count;
uniform vec4 light_position[4];
uniform vec4 light_color[4];
uniform vec4 light_range[4];
uniform bool lighting;
in vec3 position;
in vec3 normal;
in vec4 color;
in vec2 texcoord0;
in vec3 tangent;
in vec3 binormal;
vec4 clip(vec3 p) {
    vec4 at = world_view_projection * vec4(p, 1.0);
    return vec4(at.x, at.y, at.z * 2.0 - at.w, at.w);
}
vec3 lit(vec3 p, vec3 n) {
    vec3 sum = ambient.rgb;
    for (int i = 0; i < light_count && i < 4; ++i) {
        vec3 to = light_position[i].w == 0.0 ? light_position[i].xyz : light_position[i].xyz - p;
        float d = max(length(to), 1e-6);
        float fade = light_position[i].w != 0.0 && light_range[i].x > 0.0 ? clamp(1.0 - d / light_range[i].x, 0.0, 1.0) : 1.0;
        sum += light_color[i].rgb * max(dot(n, to / d), 0.0) * fade;
    }
    return sum;
}
)";

constexpr const char* gouraud_vertex = R"(out vec4 shade;
out vec2 uv;
void main() {
    gl_Position = clip(position);
    vec4 base = color * material_diffuse;
    vec3 light = vec3(1.0);
    if (lighting) light = lit((world * vec4(position, 1.0)).xyz, normalize(mat3(world) * normal));
    shade = vec4(base.rgb * light, base.a);
    uv = texcoord0;
}
)";

constexpr const char* gouraud_fragment = R"(#version 330 core
in vec4 shade;
in vec2 uv;
out vec4 pixel;
void main() { pixel = shade; }
)";

constexpr const char* diffuse_fragment = R"(#version 330 core
uniform sampler2D diffuse_texture;
in vec4 shade;
in vec2 uv;
out vec4 pixel;
void main() { pixel = shade * texture(diffuse_texture, uv); }
)";

constexpr const char* bump_vertex = R"(out vec4 base;
out vec2 uv;
out vec3 at;
out mat3 frame;
void main() {
    gl_Position = clip(position);
    base = color * material_diffuse;
    uv = texcoord0;
    at = (world * vec4(position, 1.0)).xyz;
    frame = mat3(normalize(mat3(world) * tangent), normalize(mat3(world) * binormal), normalize(mat3(world) * normal));
}
)";

constexpr const char* bump_fragment_head = R"(uniform sampler2D diffuse_texture;
uniform sampler2D bump_normal_texture;
in vec4 base;
in vec2 uv;
in vec3 at;
in mat3 frame;
out vec4 pixel;
void main() {
    vec3 n = normalize(frame * (texture(bump_normal_texture, uv).rgb * 2.0 - 1.0));
    vec3 light = lighting ? lit(at, n) : vec3(1.0);
    pixel = vec4(base.rgb * light, base.a) * texture(diffuse_texture, uv);
}
)";

std::unique_ptr<D3DShaderPass> make_pass(idstring name, std::string vertex, std::string fragment) {
    auto pass = std::make_unique<D3DShaderPass>();
    pass->set_name(name);
    pass->vertex_source = std::move(vertex);
    pass->fragment_source = std::move(fragment);
    return pass;
}

}  // namespace

void D3DShaderPass::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    vertex_source = read_source(archive);
    fragment_source = read_source(archive);
}

void D3DShaderPass::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_source(archive, vertex_source);
    write_source(archive, fragment_source);
}

void D3DShader::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    read_references(archive, references, passes);
}

void D3DShader::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_references(archive, references, passes);
}

void D3DShaderLibrary::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    read_references(archive, references, shaders);
}

void D3DShaderLibrary::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_references(archive, references, shaders);
}

std::vector<idstring> ShaderLibraryFile::shader_names() const {
    std::vector<idstring> names;
    if (library == nullptr) return names;
    for (const D3DShader* shader : library->shaders)
        names.push_back(shader != nullptr ? shader->name() : idstring());
    return names;
}

std::unique_ptr<ShaderLibraryFile> read_shader_library(Archive& archive) {
    auto file = std::make_unique<ShaderLibraryFile>();
    const std::string prefix = "[ShaderLibraryManager] " + archive.name() + ": ";
    ReferenceMap references;
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, shader_record_header);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto type = read_value<std::uint32_t>(archive);
        const auto id = read_value<std::uint32_t>(archive);
        const auto size = read_value<std::uint32_t>(archive);
        std::unique_ptr<PersistentObject> object(create_record(type));
        if (object == nullptr)
            throw ErrorWithCStack(prefix + "a record of another class than a shader library's");
        const std::int64_t start = archive.position();
        Archive section(archive, start, size, false);
        object->load(section, references);
        references.register_ref(id, object.get());
        if (file->library == nullptr && type == D3DShaderLibrary::class_id)
            file->library = static_cast<D3DShaderLibrary*>(object.get());
        file->objects.push_back(std::move(object));
        archive.set_position(start + size, 0);
    }
    if (references.check_unresolved() != 0) throw ErrorWithCStack(prefix + "unresolved references");
    if (file->library == nullptr) throw ErrorWithCStack(prefix + "no shader library in the archive");
    return file;
}

void write_shader_library(Archive& archive, const D3DShaderLibrary& library) {
    // Each object once, however many refer to it.
    std::vector<const PersistentObject*> objects{&library};
    auto add = [&objects](const PersistentObject* object) {
        if (object != nullptr && std::find(objects.begin(), objects.end(), object) == objects.end())
            objects.push_back(object);
    };
    for (const D3DShader* shader : library.shaders) {
        if (shader == nullptr) continue;
        add(shader);
        for (const D3DShaderPass* pass : shader->passes) add(pass);
    }
    ReferenceMap references;
    for (const PersistentObject* object : objects) references.id_of(object, true);
    write_value(archive, static_cast<std::uint32_t>(objects.size()));
    for (const PersistentObject* object : objects) {
        write_value(archive, object->type_id());
        write_value(archive, references.id_of(object, false));
        const std::int64_t size_at = archive.position();
        Archive section(archive, size_at + 4, 0, true);
        object->save(section, references);
        write_value(archive, static_cast<std::uint32_t>(section.size()));
        archive.set_position(size_at + 4 + section.size(), 0);
    }
}

std::unique_ptr<ShaderLibraryFile> engine_shader_library() {
    auto file = std::make_unique<ShaderLibraryFile>();
    auto library = std::make_unique<D3DShaderLibrary>();
    library->set_name(idstring("engine"));
    const std::string head = vertex_head;
    auto add = [&](const char* name, std::unique_ptr<D3DShaderPass> pass) {
        auto shader = std::make_unique<D3DShader>();
        shader->set_name(idstring(name));
        shader->passes.push_back(pass.get());
        library->shaders.push_back(shader.get());
        file->objects.push_back(std::move(pass));
        file->objects.push_back(std::move(shader));
    };
    add("GOURAUD", make_pass(idstring("gouraud"), head + gouraud_vertex, gouraud_fragment));
    add("Diffuse", make_pass(idstring("diffuse"), head + gouraud_vertex, diffuse_fragment));
    // The fragment stage lights per pixel: it takes the vertex head's
    // uniforms and light function, without the vertex inputs.
    std::string bump_fragment = head;
    const std::size_t inputs = bump_fragment.find("in vec3 position;");
    const std::size_t inputs_end = bump_fragment.find("vec4 clip(");
    bump_fragment.erase(inputs, inputs_end - inputs);
    add("DiffuseBump",
        make_pass(idstring("diffuse_bump"), head + bump_vertex, bump_fragment + bump_fragment_head));
    add("Halo", make_pass(idstring("halo"), head + gouraud_vertex, gouraud_fragment));
    file->library = library.get();
    file->objects.insert(file->objects.begin(), std::move(library));
    return file;
}

}  // namespace kvr::wd3d

#include "render/d3d9/shader_library.h"

#include <algorithm>

#include "script/interned_name.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr::wd3d {

using script::idstring;
using script::interned;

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
// 0..w) into GL's (-w..w). A vertex is first placed in its model's space by
// the palette: blended by its bones, or by the matrix of its instance.
constexpr const char* vertex_head = R"(#version 330 core
uniform mat4 world;
uniform mat4 world_view_projection;
uniform vec4 material_diffuse;
uniform vec4 ambient;
uniform vec4 ambient_cube[6];
uniform int light_count;
uniform vec4 light_position[4];
uniform vec4 light_color[4];
uniform vec4 light_range[4];
uniform vec4 light_direction[4];
uniform bool lighting;
uniform int palette_mode;
uniform int palette_first;
uniform bool palette_colors;
uniform int blend_weight_count;
layout(std140) uniform Palette {
    mat4 palette[128];
    vec4 palette_color[128];
};
uniform samplerBuffer instance_data;
uniform int instance_count;
in vec4 position;
in vec3 normal;
in vec4 color;
in vec2 texcoord0;
in vec3 tangent;
in vec3 binormal;
in vec4 blend_indices;
in vec4 blend_weights;
int instance() { return clamp(int(position.w + 0.5) - palette_first, 0, 127); }
mat4 local() {
    if (palette_mode == 3) {
        int at = 4 * gl_InstanceID;
        return mat4(texelFetch(instance_data, at), texelFetch(instance_data, at + 1),
                    texelFetch(instance_data, at + 2), texelFetch(instance_data, at + 3));
    }
    if (palette_mode == 2) return palette[instance()];
    if (palette_mode != 1) return mat4(1.0);
    if (blend_weight_count == 0) return palette[min(int(blend_indices.x), 127)];
    mat4 m = mat4(0.0);
    for (int i = 0; i < 4 && i < blend_weight_count; ++i) m += palette[min(int(blend_indices[i]), 127)] * blend_weights[i];
    return m;
}
vec4 tint() {
    if (!palette_colors) return vec4(1.0);
    if (palette_mode == 3) return texelFetch(instance_data, 4 * instance_count + gl_InstanceID);
    return palette_mode == 2 ? palette_color[instance()] : vec4(1.0);
}
vec4 clip(vec3 p) {
    vec4 at = world_view_projection * vec4(p, 1.0);
    return vec4(at.x, at.y, at.z * 2.0 - at.w, at.w);
}
vec3 ambient_light(vec3 n) {
    vec3 s = n * n;
    vec3 cube = s.x * (n.x >= 0.0 ? ambient_cube[0] : ambient_cube[1]).rgb +
                s.y * (n.y >= 0.0 ? ambient_cube[2] : ambient_cube[3]).rgb +
                s.z * (n.z >= 0.0 ? ambient_cube[4] : ambient_cube[5]).rgb;
    return ambient.rgb * cube;
}
vec3 lit(vec3 p, vec3 n) {
    vec3 sum = ambient_light(n);
    for (int i = 0; i < light_count && i < 4; ++i) {
        vec3 to = light_position[i].w == 0.0 ? light_position[i].xyz : light_position[i].xyz - p;
        float d = max(length(to), 1e-6);
        float fade = light_position[i].w != 0.0 && light_range[i].x > 0.0 ? clamp(1.0 - d / light_range[i].x, 0.0, 1.0) : 1.0;
        if (light_direction[i].w != 0.0) {
            float c = dot(-to / d, normalize(light_direction[i].xyz));
            fade *= light_range[i].y > light_range[i].z ? smoothstep(light_range[i].z, light_range[i].y, c) : step(light_range[i].z, c);
        }
        sum += light_color[i].rgb * max(dot(n, to / d), 0.0) * fade;
    }
    return sum;
}
)";

// What every fragment stage ends with: the reflection cube, where the
// material has one, mixed in half and half, then the fog.
constexpr const char* fragment_head = R"(#version 330 core
uniform vec3 eye;
uniform int fog_mode;
uniform vec4 fog_color;
uniform vec3 fog;
uniform bool reflecting;
uniform samplerCube reflection_cube;
vec4 finish(vec4 c, vec3 at, vec3 n) {
    if (reflecting) {
        vec3 r = reflect(normalize(at - eye), normalize(n));
        c.rgb = mix(c.rgb, texture(reflection_cube, r).rgb, 0.5);
    }
    if (fog_mode != 0) {
        float d = length(at - eye);
        float f = fog_mode == 1 ? clamp((fog.y - d) / max(fog.y - fog.x, 1e-6), 0.0, 1.0) : exp(-fog.z * d);
        c.rgb = mix(fog_color.rgb, c.rgb, f);
    }
    return c;
}
)";

constexpr const char* gouraud_vertex = R"(out vec4 shade;
out vec2 uv;
out vec3 at;
out vec3 facing;
void main() {
    mat4 m = local();
    vec3 p = (m * vec4(position.xyz, 1.0)).xyz;
    gl_Position = clip(p);
    vec4 base = color * material_diffuse * tint();
    at = (world * vec4(p, 1.0)).xyz;
    facing = normalize(mat3(world) * mat3(m) * normal);
    vec3 light = lighting ? lit(at, facing) : vec3(1.0);
    shade = vec4(base.rgb * light, base.a);
    uv = texcoord0;
}
)";

constexpr const char* gouraud_fragment = R"(in vec4 shade;
in vec2 uv;
in vec3 at;
in vec3 facing;
out vec4 pixel;
void main() { pixel = finish(shade, at, facing); }
)";

constexpr const char* diffuse_fragment = R"(uniform sampler2D diffuse_texture;
in vec4 shade;
in vec2 uv;
in vec3 at;
in vec3 facing;
out vec4 pixel;
void main() { pixel = finish(shade * texture(diffuse_texture, uv), at, facing); }
)";

// Diffuse with a baked lightmap: the vertex light scaled by twice the
// lightmap's texel (0.5 keeps it), read through the coordinate set
// texcoord3 (where locked models keep it too) placed by the lightmap's
// scale and offset. A draw without a lightmap
// (scale 0) draws as Diffuse does.
constexpr const char* lightmapped_vertex = R"(in vec2 texcoord3;
uniform vec3 lightmap_scale;
uniform vec3 lightmap_offset;
out vec4 shade;
out vec2 uv;
out vec2 lightmap_uv;
out vec3 at;
out vec3 facing;
void main() {
    mat4 m = local();
    vec3 p = (m * vec4(position.xyz, 1.0)).xyz;
    gl_Position = clip(p);
    vec4 base = color * material_diffuse * tint();
    at = (world * vec4(p, 1.0)).xyz;
    facing = normalize(mat3(world) * mat3(m) * normal);
    vec3 light = lighting ? lit(at, facing) : vec3(1.0);
    shade = vec4(base.rgb * light, base.a);
    uv = texcoord0;
    lightmap_uv = texcoord3 * lightmap_scale.xy + lightmap_offset.xy;
}
)";

constexpr const char* lightmapped_fragment = R"(uniform sampler2D diffuse_texture;
uniform sampler2D lightmap_texture;
uniform vec3 lightmap_scale;
in vec4 shade;
in vec2 uv;
in vec2 lightmap_uv;
in vec3 at;
in vec3 facing;
out vec4 pixel;
void main() {
    vec4 c = shade * texture(diffuse_texture, uv);
    if (lightmap_scale.x > 0.0) c.rgb *= 2.0 * texture(lightmap_texture, lightmap_uv).rgb;
    pixel = finish(c, at, facing);
}
)";

// Far mass units' quads: the fade in the colour's third byte scales the
// picture's alpha, the variation in the first shades it a little; the
// nearly clear texels are left out so that the depth written keeps the
// picture's outline.
constexpr const char* mass_billboard_vertex = R"(in vec4 height_pixel;
out vec2 uv;
out vec3 at;
out float fade;
out float shade;
void main() {
    gl_Position = clip(position.xyz);
    at = (world * vec4(position.xyz, 1.0)).xyz;
    uv = texcoord0;
    fade = height_pixel.z / 255.0;
    shade = 0.85 + 0.15 * height_pixel.x / 255.0;
}
)";

constexpr const char* mass_billboard_fragment = R"(uniform sampler2D diffuse_texture;
in vec2 uv;
in vec3 at;
in float fade;
in float shade;
out vec4 pixel;
void main() {
    vec4 c = texture(diffuse_texture, uv);
    c.a *= fade;
    if (c.a < 0.1) discard;
    pixel = finish(vec4(c.rgb * shade, c.a), at, vec3(0.0, 0.0, 1.0));
}
)";

// Diffuse, brightened and darkened by the material's "glow" (a value that
// an animated parameter source gives it; 0 without one).
constexpr const char* pulse_fragment = R"(uniform sampler2D diffuse_texture;
uniform float glow;
in vec4 shade;
in vec2 uv;
in vec3 at;
in vec3 facing;
out vec4 pixel;
void main() { pixel = finish(shade * texture(diffuse_texture, uv) * vec4(vec3(glow), 1.0), at, facing); }
)";

constexpr const char* bump_vertex = R"(out vec4 base;
out vec2 uv;
out vec3 at;
out mat3 frame;
void main() {
    mat4 m = local();
    vec3 p = (m * vec4(position.xyz, 1.0)).xyz;
    gl_Position = clip(p);
    base = color * material_diffuse * tint();
    uv = texcoord0;
    at = (world * vec4(p, 1.0)).xyz;
    mat3 turn = mat3(world) * mat3(m);
    frame = mat3(normalize(turn * tangent), normalize(turn * binormal), normalize(turn * normal));
}
)";

constexpr const char* bump_fragment = R"(uniform sampler2D diffuse_texture;
uniform sampler2D bump_normal_texture;
in vec4 base;
in vec2 uv;
in vec3 at;
in mat3 frame;
out vec4 pixel;
void main() {
    vec3 n = normalize(frame * (texture(bump_normal_texture, uv).rgb * 2.0 - 1.0));
    vec3 light = lighting ? lit(at, n) : vec3(1.0);
    pixel = finish(vec4(base.rgb * light, base.a) * texture(diffuse_texture, uv), at, n);
}
)";

// Landscape patches: the grid point (position xy) raised by the height
// byte of its height-map pixel (height_pixel.x, 0..255) to min + max x
// byte / 255 ("height"); the normal from the four neighbour heights, which
// arrive as a colour (B, G, R, A bytes up, down, left, right: normal.z,
// .y, .x, .w, each 0..1) over cells of "grid_size". The colour map tints,
// the diffuse texture repeats by "diffuse_tiling" in world units.
constexpr const char* landscape_vertex = R"(in vec4 height_pixel;
uniform vec3 height;
uniform vec3 grid_size;
uniform vec3 diffuse_tiling;
out vec4 shade;
out vec2 uv;
out vec3 at;
out vec3 facing;
void main() {
    vec3 p = vec3(position.xy, height.x + height.y * height_pixel.x / 255.0);
    gl_Position = clip(p);
    vec2 slope = height.y * vec2(normal.w - normal.x, normal.z - normal.y) / max(2.0 * grid_size.xy, vec2(1e-6));
    at = (world * vec4(p, 1.0)).xyz;
    facing = normalize(mat3(world) * vec3(-slope, 1.0));
    vec4 base = color * material_diffuse;
    vec3 light = lighting ? lit(at, facing) : vec3(1.0);
    shade = vec4(base.rgb * light, base.a);
    uv = at.xy * diffuse_tiling.xy;
}
)";

// The shadow map's casters where the card keeps no depth texture: the
// depth (0 near, 1 far, as Direct3D's) in every colour channel, so that a
// one-channel float target and a colour target both hold it.
constexpr const char* shadow_depth_vertex = R"(void main() {
    mat4 m = local();
    gl_Position = clip((m * vec4(position.xyz, 1.0)).xyz);
}
)";

constexpr const char* shadow_depth_fragment = R"(out vec4 pixel;
void main() { pixel = vec4(vec3(gl_FragCoord.z), 1.0); }
)";

// Shadow volumes: light_position[0] is the light the volume is cast from.
// A vertex moved to infinity leaves along the ray from the light (w = 0);
// the depth clamp of the volume's stencil use keeps it in.
constexpr const char* shadow_head = R"(in vec4 blend_indices1;
in vec4 blend_weights1;
vec3 model_light() { return (inverse(world) * vec4(light_position[0].xyz, 1.0)).xyz; }
vec4 clip_away(vec3 p, vec3 light) {
    vec4 at = world_view_projection * vec4(p - light, 0.0);
    return vec4(at.x, at.y, at.z * 2.0 - at.w, at.w);
}
// The part that stays is pushed a little away from the light, behind the
// lit surface it lies on, so that the surface is not counted inside.
vec4 near_cap(vec3 p, vec3 light) { return clip(p + (p - light) * 0.001); }
vec4 extrude(vec3 p, vec3 n) {
    vec3 light = model_light();
    return dot(light - p, n) < 0.0 ? clip_away(p, light) : near_cap(p, light);
}
)";

constexpr const char* shadow_volume_vertex = R"(void main() { gl_Position = extrude(position.xyz, normal); }
)";

constexpr const char* skinned_shadow_volume_vertex = R"(void main() {
    mat4 own = palette[min(int(blend_indices.x), 127)] * blend_weights.x +
               palette[min(int(blend_indices.y), 127)] * blend_weights.y;
    mat4 face = palette[min(int(blend_indices1.x), 127)] * blend_weights1.x +
                palette[min(int(blend_indices1.y), 127)] * blend_weights1.y;
    gl_Position = extrude((own * vec4(position.xyz, 1.0)).xyz, mat3(face) * normal);
}
)";

constexpr const char* silhouette_volume_vertex = R"(void main() {
    vec3 light = model_light();
    gl_Position = position.w == 0.0 ? clip_away(position.xyz, light) : near_cap(position.xyz, light);
}
)";

constexpr const char* cap_volume_vertex = R"(void main() { gl_Position = clip_away(position.xyz, model_light()); }
)";

constexpr const char* no_color_fragment = R"(out vec4 pixel;
void main() { pixel = vec4(0.0); }
)";

// Full-target passes: the vertices are in clip space already.
constexpr const char* pass_vertex = R"(in vec2 texcoord1;
in vec2 texcoord2;
in vec2 texcoord3;
out vec2 uv[4];
void main() {
    gl_Position = clip(position.xyz);
    uv[0] = texcoord0;
    uv[1] = texcoord1;
    uv[2] = texcoord2;
    uv[3] = texcoord3;
}
)";

constexpr const char* shadow_shade_fragment = R"(in vec2 uv[4];
out vec4 pixel;
void main() { pixel = vec4(0.0, 0.0, 0.0, 0.5); }
)";

constexpr const char* tint_fragment = R"(in vec2 uv[4];
out vec4 pixel;
void main() { pixel = vec4(1.0, 0.55, 0.2, 0.3); }
)";

// The passes' coordinates carry Direct3D's half-texel offset, which lines
// texels up with its pixel centres; GL's centres already lie there, so the
// offset is taken back off before sampling.
constexpr const char* blur_fragment = R"(uniform sampler2D diffuse_texture;
in vec2 uv[4];
out vec4 pixel;
void main() {
    vec2 half_texel = 0.5 / vec2(textureSize(diffuse_texture, 0));
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i) sum += texture(diffuse_texture, uv[i] - half_texel);
    pixel = vec4(sum.rgb * 0.25, 1.0);
}
)";

// Deferred lights over the surface targets, drawn full target: albedo in
// diffuse_texture, the view-space normal in bump_normal_texture (as
// n * 0.5 + 0.5). The pass's own light values (light_direction, a view-space
// direction the light shines along, and light_color) share names with the
// engine's light arrays, so the vertex stage declares none of those.
constexpr const char* deferred_vertex = R"(#version 330 core
uniform mat4 world_view_projection;
in vec4 position;
in vec2 texcoord0;
out vec2 uv;
void main() {
    vec4 at = world_view_projection * vec4(position.xyz, 1.0);
    gl_Position = vec4(at.x, at.y, at.z * 2.0 - at.w, at.w);
    uv = texcoord0;
}
)";

// What every deferred light's fragment stage shares: the surface of a
// pixel (albedo, view-space normal and point, found from the view-space
// depth in self_illumination_texture and unprojection) and the light it
// sends to the eye when lit along a unit vector. Compiled with SPECULAR, a
// Blinn highlight adds specular_texture's colour, its alpha the
// glossiness (exponent 1 + 127 a; white where the channel is empty).
// lookup() reads a row (an attenuation texture) across its texel centres
// at x in [0, 1]; an unbound one is white and changes nothing.
constexpr const char* deferred_head = R"(uniform sampler2D diffuse_texture;
uniform sampler2D bump_normal_texture;
uniform sampler2D self_illumination_texture;
uniform vec3 unprojection;
uniform vec3 light_color;
#ifdef SPECULAR
uniform sampler2D specular_texture;
#endif
out vec4 pixel;

struct Surface {
    vec2 uv;
    vec3 albedo;
    vec3 n;
    vec3 at;
};

Surface surface(vec2 uv) {
    Surface s;
    s.uv = uv;
    s.albedo = texture(diffuse_texture, uv).rgb;
    s.n = normalize(texture(bump_normal_texture, uv).xyz * 2.0 - 1.0);
    float z = texture(self_illumination_texture, uv).r;
    // The window's origin is its upper left: rows count from the top.
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    s.at = vec3(ndc * unprojection.xy * z, z);
    return s;
}

vec3 reflected(Surface s, vec3 l) {
    float facing = max(dot(s.n, l), 0.0);
    vec3 c = s.albedo * facing;
#ifdef SPECULAR
    vec4 level = texture(specular_texture, s.uv);
    vec3 h = normalize(l + normalize(-s.at));
    if (facing > 0.0) c += level.rgb * pow(max(dot(s.n, h), 0.0), 1.0 + 127.0 * level.a);
#endif
    return c * light_color;
}

float lookup(sampler2D table, float x) {
    float size = float(textureSize(table, 0).x);
    return texture(table, vec2((clamp(x, 0.0, 1.0) * (size - 1.0) + 0.5) / size, 0.5)).r;
}
)";

// A directional light over the whole target (light_direction, the
// view-space direction it shines along).
constexpr const char* deferred_directional_fragment = R"(uniform vec3 light_direction;
in vec2 uv;
void main() {
    Surface s = surface(uv - 0.5 / vec2(textureSize(diffuse_texture, 0)));
    pixel = vec4(reflected(s, normalize(-light_direction)), 1.0);
}
)";

// An omni light's volume: the model's unit (100 across its middle) scaled
// by omni_scale about the light. Each pixel it covers is lit by the
// light's colour fading to nothing at its range, that fading scaled by
// omni_attenuation_texture's row at the distance over the range. Compiled
// with CUBE_PROJECTION, the light's cube texture (light_texture) colours
// it by the direction from the light in the light's space (light_matrix
// turns view directions into it).
constexpr const char* deferred_omni_vertex = R"(#version 330 core
uniform mat4 world_view_projection;
uniform float omni_scale;
in vec4 position;
void main() {
    vec4 at = world_view_projection * vec4(position.xyz * omni_scale, 1.0);
    gl_Position = vec4(at.x, at.y, at.z * 2.0 - at.w, at.w);
}
)";

constexpr const char* deferred_omni_fragment = R"(uniform vec3 light_position;
uniform float light_falloff;
uniform sampler2D omni_attenuation_texture;
#ifdef CUBE_PROJECTION
uniform mat4 light_matrix;
uniform samplerCube light_texture;
#endif
void main() {
    Surface s = surface(gl_FragCoord.xy / vec2(textureSize(diffuse_texture, 0)));
    vec3 to_light = light_position - s.at;
    float d = max(length(to_light), 1e-6);
    float fading = max(1.0 - d * light_falloff, 0.0) * lookup(omni_attenuation_texture, d * light_falloff);
    vec3 c = reflected(s, to_light / d) * fading;
#ifdef CUBE_PROJECTION
    c *= texture(light_texture, (light_matrix * vec4(-to_light, 0.0)).xyz).rgb;
#endif
    pixel = vec4(c, 1.0);
}
)";

// A spot light's volume: the model (100 across and 100 deep along -z)
// scaled by spot_scale along the light's axes; the omni light's shading
// (its fading scaled by spot_attenuation_texture's row), and nothing
// outside the cone (light_direction, the view-space direction it shines
// along; spot_angle_falloff = 1 - cos(half the cone's angle)), fading
// towards its edge. The light's projection texture (light_texture) colours
// the cone as a projector's picture: light_matrix turns view directions
// into the light's space, where the picture's top is the light's +y and
// its left the light's -x.
constexpr const char* deferred_spot_vertex = R"(#version 330 core
uniform mat4 world_view_projection;
uniform vec3 spot_scale;
in vec4 position;
void main() {
    vec4 at = world_view_projection * vec4(position.xyz * spot_scale, 1.0);
    gl_Position = vec4(at.x, at.y, at.z * 2.0 - at.w, at.w);
}
)";

constexpr const char* deferred_spot_fragment = R"(uniform vec3 light_position;
uniform vec3 light_direction;
uniform float light_falloff;
uniform float spot_angle_falloff;
uniform mat4 light_matrix;
uniform sampler2D light_texture;
uniform sampler2D spot_attenuation_texture;
void main() {
    Surface s = surface(gl_FragCoord.xy / vec2(textureSize(diffuse_texture, 0)));
    vec3 to_light = light_position - s.at;
    float d = max(length(to_light), 1e-6);
    float fading = max(1.0 - d * light_falloff, 0.0) * lookup(spot_attenuation_texture, d * light_falloff);
    float cone = clamp((dot(-to_light / d, light_direction) - 1.0 + spot_angle_falloff) / max(spot_angle_falloff, 1e-6), 0.0, 1.0);
    vec3 out_of_light = (light_matrix * vec4(-to_light, 0.0)).xyz;
    float cosine = 1.0 - spot_angle_falloff;
    float spread = max(-out_of_light.z, 1e-6) * sqrt(max(1.0 - cosine * cosine, 0.0)) / max(cosine, 1e-6);
    vec2 picture = vec2(0.5 + 0.5 * out_of_light.x / spread, 0.5 - 0.5 * out_of_light.y / spread);
    vec3 projected = texture(light_texture, picture).rgb;
    pixel = vec4(reflected(s, to_light / d) * projected * fading * cone, 1.0);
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
    library->set_name(interned<"engine">());
    const std::string head = vertex_head;
    auto add = [&](const char* name, std::unique_ptr<D3DShaderPass> pass) {
        auto shader = std::make_unique<D3DShader>();
        shader->set_name(idstring(name));
        shader->passes.push_back(pass.get());
        library->shaders.push_back(shader.get());
        file->objects.push_back(std::move(pass));
        file->objects.push_back(std::move(shader));
    };
    const std::string fragment = fragment_head;
    const std::string gouraud = head + gouraud_vertex;
    add("GOURAUD", make_pass(interned<"gouraud">(), gouraud, fragment + gouraud_fragment));
    add("Diffuse", make_pass(interned<"diffuse">(), gouraud, fragment + diffuse_fragment));
    // The GUI's videos draw their texture as bitmaps do.
    add("Sprite", make_pass(interned<"sprite">(), gouraud, fragment + diffuse_fragment));
    add("Pulse", make_pass(interned<"pulse">(), gouraud, fragment + pulse_fragment));
    add("Lightmapped",
        make_pass(interned<"lightmapped">(), head + lightmapped_vertex, fragment + lightmapped_fragment));
    // The fragment stage lights per pixel: it takes the vertex head's
    // uniforms and light functions, without the vertex inputs and the
    // palette.
    std::string lighting = head;
    lighting.erase(lighting.find("uniform int palette_mode;"), lighting.find("vec4 clip(") - lighting.find("uniform int palette_mode;"));
    lighting.erase(0, lighting.find('\n') + 1);
    lighting.erase(lighting.find("vec4 clip("), lighting.find("vec3 ambient_light(") - lighting.find("vec4 clip("));
    add("DiffuseBump",
        make_pass(interned<"diffuse_bump">(), head + bump_vertex, fragment + lighting + bump_fragment));
    add("Halo", make_pass(interned<"halo">(), gouraud, fragment + gouraud_fragment));
    add("MassUnitBillboard", make_pass(interned<"mass_unit_billboard">(), head + mass_billboard_vertex,
                                       fragment + mass_billboard_fragment));
    // The neighbour heights take all four components of the normal input.
    std::string landscape = head;
    landscape.replace(landscape.find("in vec3 normal;"), 15, "in vec4 normal;");
    add("Landscape",
        make_pass(interned<"landscape">(), landscape + landscape_vertex, fragment + diffuse_fragment));
    add("shadow_depth", make_pass(interned<"shadow_depth">(), head + shadow_depth_vertex,
                                  std::string("#version 330 core\n") + shadow_depth_fragment));
    const std::string shadow = head + shadow_head;
    const std::string no_color = std::string("#version 330 core\n") + no_color_fragment;
    add("shadow_volume", make_pass(interned<"shadow_volume">(), shadow + shadow_volume_vertex, no_color));
    add("skinned_shadow_volume",
        make_pass(interned<"skinned_shadow_volume">(), shadow + skinned_shadow_volume_vertex, no_color));
    add("silhouette_shadow_volume",
        make_pass(interned<"silhouette_shadow_volume">(), shadow + silhouette_volume_vertex, no_color));
    add("cap_shadow_volume",
        make_pass(interned<"cap_shadow_volume">(), shadow + cap_volume_vertex, no_color));
    const std::string pass = head + pass_vertex;
    const std::string plain = "#version 330 core\n";
    add("shadow_shade", make_pass(interned<"shadow_shade">(), pass, plain + shadow_shade_fragment));
    add("Tint", make_pass(interned<"tint">(), pass, plain + tint_fragment));
    add("Blur4", make_pass(interned<"blur4">(), pass, plain + blur_fragment));
    // Each deferred light plain and specular; omni lights also with a cube
    // projection.
    const auto deferred = [&](const char* name, const char* vertex, const char* light, const char* defines) {
        add(name, make_pass(idstring(name), vertex, plain + defines + deferred_head + light));
    };
    deferred("deferred_directional", deferred_vertex, deferred_directional_fragment, "");
    deferred("deferred_directional_specular", deferred_vertex, deferred_directional_fragment, "#define SPECULAR\n");
    deferred("deferred_omni", deferred_omni_vertex, deferred_omni_fragment, "");
    deferred("deferred_omni_specular", deferred_omni_vertex, deferred_omni_fragment, "#define SPECULAR\n");
    deferred("deferred_omni_cube_projection", deferred_omni_vertex, deferred_omni_fragment, "#define CUBE_PROJECTION\n");
    deferred("deferred_spot", deferred_spot_vertex, deferred_spot_fragment, "");
    deferred("deferred_spot_specular", deferred_spot_vertex, deferred_spot_fragment, "#define SPECULAR\n");
    file->library = library.get();
    file->objects.insert(file->objects.begin(), std::move(library));
    return file;
}

}  // namespace kvr::wd3d

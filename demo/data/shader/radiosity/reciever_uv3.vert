#version 330 core
// A model in a patch's view, as the "reciever" shader, for models whose
// lightmap coordinates are their fourth set (texcoord3, where locked
// models keep them): the material's texture keeps the first.
in vec4 position;
in vec2 texcoord0;
in vec2 texcoord3;
uniform mat4 world;
uniform mat4 world_view_projection;
uniform vec3 clip_scale;
uniform vec3 clip_offset;
out vec3 at;
out vec2 uv;
out vec2 lightmap_uv;
void main() {
    uv = texcoord0;
    lightmap_uv = texcoord3;
    at = (world * vec4(position.xyz, 1.0)).xyz;
    vec4 c = world_view_projection * vec4(position.xyz, 1.0);
    c.xy = c.xy * clip_scale.xy + clip_offset.xy * c.w;
    gl_Position = vec4(c.xy, 2.0 * c.z - c.w, c.w);
}

#version 330 core
// A triangle drawn where its lightmap coordinates lie (position, already in
// clip space), carrying its world position (texcoord0) and normal.
in vec4 position;
in vec3 texcoord0;
in vec3 normal;
// One texel of the targets in clip space halved. The corners carry
// Direct3D's half-texel offset for its pixel centres; moved back by 3 %
// less (above the rasteriser's sub-pixel steps), an edge through a pixel
// centre is taken or left as Direct3D's top-left rule does.
uniform vec3 texel_size;
out vec3 world_position;
out vec3 world_normal;
void main() {
    world_position = texcoord0;
    world_normal = normal;
    gl_Position = vec4(position.xy + 0.97 * vec2(texel_size.x, -texel_size.y), -1.0, 1.0);
}

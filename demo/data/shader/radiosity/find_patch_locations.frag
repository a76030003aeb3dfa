#version 330 core
// Opaque outputs: the triangle's states blend by the source alpha.
in vec3 world_position;
in vec3 world_normal;
layout(location = 0) out vec4 position_texel;
layout(location = 1) out vec4 normal_texel;
void main() {
    position_texel = vec4(world_position, 1.0);
    normal_texel = vec4(world_normal, 1.0);
}

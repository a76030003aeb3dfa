#version 330 core
// The full-target triangle of a texture filter, at the near plane, with the
// source's coordinates.
in vec4 position;
in vec2 texcoord0;
out vec2 uv;
void main() {
    uv = texcoord0;
    gl_Position = vec4(position.xy, -1.0, 1.0);
}

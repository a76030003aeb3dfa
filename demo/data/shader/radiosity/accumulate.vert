#version 330 core
// The full-target triangle of a texture filter, at the near plane.
in vec4 position;
void main() { gl_Position = vec4(position.xy, -1.0, 1.0); }

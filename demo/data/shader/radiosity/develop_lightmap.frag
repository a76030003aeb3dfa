#version 330 core
// Gathered light to the 8-bit lightmap: the gathered light at this texel's
// centre (the 2 x 2 block's mean when the gather texture is twice the
// size), clamped; opaque, as the pass blends by alpha.
uniform sampler2D diffuse_texture;
in vec2 uv;
out vec4 pixel;
void main() {
    pixel = vec4(clamp(texture(diffuse_texture, uv).rgb, 0.0, 1.0), 1.0);
}

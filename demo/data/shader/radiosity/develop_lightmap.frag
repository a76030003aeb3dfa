#version 330 core
// Gathered light to the 8-bit lightmap: the gathered light at this texel's
// centre (the 2 x 2 block's mean when the gather texture is twice the
// size), clamped; opaque where a patch gathered (its alpha is above 0), as
// the pass blends by alpha. A texel without a patch stays all zero, so
// that the saved lightmap's dilation fills it from its neighbours.
uniform sampler2D diffuse_texture;
in vec2 uv;
out vec4 pixel;
void main() {
    vec4 gathered = texture(diffuse_texture, uv);
    pixel = gathered.a > 0.0 ? vec4(clamp(gathered.rgb, 0.0, 1.0), 1.0) : vec4(0.0);
}

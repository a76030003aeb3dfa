#version 330 core
// The emitted light, in the colours of the material's diffuse texture
// (white without one). The disc covers pi / 4 of the square target that the
// reduction averages over, so every texel weighs 4 / pi.
in vec2 uv;
uniform sampler2D diffuse_texture;
uniform float emission;
out vec4 pixel;
void main() { pixel = vec4(texture(diffuse_texture, uv).rgb * (emission * 4.0 / 3.14159265), 1.0); }

#version 330 core
// The emitted light, in the colours of the material's diffuse texture
// (white without one), weighted by the hemicube texel's share of the
// patch's view: its delta form factor times the 4 r x r texels of the
// target that the reduction averages over, that is 16 / pi cos(patch
// normal) cos^3(view axis). The weights of the whole half-cube average
// to 1.
in vec3 at;
in vec2 uv;
uniform sampler2D diffuse_texture;
uniform vec3 eye;
uniform vec3 patch_normal;
uniform float emission;
out vec4 pixel;
void main() {
    vec3 to = at - eye;
    float distance = length(to);
    // 1 / w is the depth along the view's axis.
    float axis = 1.0 / (gl_FragCoord.w * distance);
    float weight = 16.0 / 3.14159265 * max(dot(to / distance, patch_normal), 0.0) * axis * axis * axis;
    pixel = vec4(texture(diffuse_texture, uv).rgb * (emission * weight), 1.0);
}

#version 330 core
// A model in the hemisphere renderer's view: each corner's direction from
// the patch projected onto the patch's plane (Nusselt's analogue), so the
// half-space in front folds onto the unit disc and a texel's share of the
// disc is its share of the patch's form factor. Straight edges stand in for
// the projected curves: models are tessellated finely enough for that.
// What lies behind the patch is pushed past the far plane.
in vec4 position;
in vec2 texcoord0;
uniform mat4 world;
uniform vec3 eye;
uniform vec3 patch_normal;
uniform float far_plane;
out vec2 uv;
void main() {
    uv = texcoord0;
    vec3 to = (world * vec4(position.xyz, 1.0)).xyz - eye;
    float distance = max(length(to), 1e-6);
    vec3 direction = to / distance;
    vec3 n = normalize(patch_normal);
    vec3 side = normalize(abs(n.z) < 0.9 ? cross(vec3(0.0, 0.0, 1.0), n) : cross(vec3(1.0, 0.0, 0.0), n));
    vec3 up = cross(n, side);
    float ahead = dot(direction, n);
    float depth = ahead >= 0.0 ? 2.0 * distance / far_plane - 1.0 : 2.0;
    gl_Position = vec4(dot(direction, side), dot(direction, up), depth, 1.0);
}

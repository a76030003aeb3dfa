#version 330 core
// As the "reciever" shader, reading the gathered light through the fourth
// coordinate set.
in vec3 at;
in vec2 uv;
in vec2 lightmap_uv;
uniform sampler2D diffuse_texture;
uniform sampler2D excident_texture;
uniform vec3 eye;
uniform vec3 patch_normal;
uniform float emission;
out vec4 pixel;
void main() {
    vec3 to = at - eye;
    float distance = length(to);
    float axis = 1.0 / (gl_FragCoord.w * distance);
    float weight = 16.0 / 3.14159265 * max(dot(to / distance, patch_normal), 0.0) * axis * axis * axis;
    vec3 light = emission * texture(diffuse_texture, uv).rgb + texture(excident_texture, lightmap_uv).rgb;
    pixel = vec4(light * weight, 1.0);
}

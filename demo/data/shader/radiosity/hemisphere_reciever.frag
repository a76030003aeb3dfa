#version 330 core
// A surface as the patches see it through the hemisphere renderer from the
// first bounce on: what it emits and what it reflected of the light
// gathered so far (the excident texture), weighted as the
// "hemisphere_emitter" shader weights its light.
in vec2 uv;
uniform sampler2D diffuse_texture;
uniform sampler2D excident_texture;
uniform float emission;
out vec4 pixel;
void main() {
    vec3 light = emission * texture(diffuse_texture, uv).rgb + texture(excident_texture, uv).rgb;
    pixel = vec4(light * (4.0 / 3.14159265), 1.0);
}

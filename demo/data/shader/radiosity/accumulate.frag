#version 330 core
// One step of the reduction: each texel the average of the 2 x 2 source
// texels it stands for (an odd edge repeats its last texel). Alpha is 1:
// the pass blends by the source alpha.
uniform sampler2D diffuse_texture;
out vec4 pixel;
void main() {
    ivec2 at = 2 * ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(diffuse_texture, 0) - 1;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) sum += texelFetch(diffuse_texture, min(at + ivec2(i, j), last), 0);
    }
    pixel = vec4(0.25 * sum.rgb, 1.0);
}

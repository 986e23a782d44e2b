// Streaks and bloom levels into one glow picture: s0-s3 the four streak directions, s4 the halo,
// s5-s11 bloom levels 0-6. The chain folds this combination into its glow pass (post_flare) and
// draws no pass of its own with it.
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
uniform sampler2D s6;
uniform sampler2D s7;
uniform sampler2D s8;
uniform sampler2D s9;
uniform sampler2D s10;
uniform sampler2D s11;

void main() {
    vec2 t = PixelCentre(vTex0.xy);
    vec4 streaks = texture(s0, t) + texture(s1, t) + texture(s2, t) + texture(s3, t);
    vec4 sum = 0.5 * streaks + texture(s6, t) + texture(s7, t) + texture(s8, t) + 2.0 * texture(s9, t) +
               3.0 * texture(s10, t) + 4.0 * texture(s11, t);
    sum *= 1.0 / 19.0;
    oC0 = vec4(sqrt(max(sum.rgb, vec3(0.0))), sum.a);
}

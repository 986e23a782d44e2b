// The glow the composite adds to the scene, made once at bloom level 1's size: the ghosts plus their
// mirror image in blue (s0), the streaks of the four directions summed (s1) combined with bloom
// levels 1-3 (s6-s8) and 4-6 (their parts of the packed target on s9), and the blurred bloom level 0
// (s5). The streaks and blooms are combined here rather than in
// a pass of their own: 0.5 of each streak, levels 1-3 once, 4 twice, 5 three and 6 four times, over 19,
// and as the glow takes 1.6 times their square root squared, 2.56 times the sum.
// MIRROR_ONLY: the ghosts plus their mirror image alone; the composite adds the rest.
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s5;
uniform sampler2D s6;
uniform sampler2D s7;
uniform sampler2D s8;
uniform sampler2D s9;

void main() {
    vec2 t = PixelCentre(vTex0.xy);
    vec4 a = texture(s0, t);
    vec4 b = texture(s0, vec2(1.0) - t);
#if defined(MIRROR_ONLY)
    oC0 = a + b * vec4(0.2, 0.4, 1.0, 1.0);
#else
    vec3 flares = a.rgb + b.rgb * vec3(0.2, 0.4, 1.0);
    vec3 streaks = texture(s1, t).rgb;
    vec3 combined = 0.5 * streaks + texture(s6, t).rgb + texture(s7, t).rgb + texture(s8, t).rgb +
                    2.0 * PackedLevel(s9, t, pc[9]).rgb + 3.0 * PackedLevel(s9, t, pc[10]).rgb +
                    4.0 * PackedLevel(s9, t, pc[11]).rgb;
    vec3 glow = max(combined, vec3(0.0)) * (2.56 / 19.0);
    oC0 = vec4(glow + 0.25 * flares + 0.66 * texture(s5, t).rgb, a.a);
#endif
}

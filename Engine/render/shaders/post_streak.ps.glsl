// Light streaks in the four diagonal directions at once: taps from the texel centre along (+x, +y),
// (-x, +y), (+x, -y) and (-x, -y) times c1.xy texels, weights in c2-c4, direction k read from sampler k.
// FOUR_TARGETS: the first pass (the same blurred bloom level bound to all four samplers, read
// filtered into targets of half its size), each direction into its own target (oC0-oC3), in six taps:
// its weights fall off fast and the far six are left out.
// Otherwise the second pass (also at half size, steps in level-1 texels): its twelve texels along the diagonal, of nearly even weights, are read in
// pairs by six filtered taps between them (c5-c6: the pairs' offsets, c2-c3 their weights); the first
// pass's picture is a blurred bloom level, so the filter's reach across the diagonal changes nothing
// to see. The four directions are summed into oC0: only their sum is drawn into the glow.
// ONE_DIRECTION: one direction of s0 in twelve taps k = 0..11 at k * c1.xy texels from the texel
// centre, weights c2-c4.
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;

vec4 Streak(sampler2D s, vec2 t, vec2 step) {
    float w[8] = float[8](pc[2].x, pc[2].y, pc[2].z, pc[2].w, pc[3].x, pc[3].y, pc[3].z, pc[3].w);
#if defined(FOUR_TARGETS)
    float at[6] = float[6](0.0, 1.0, 2.0, 3.0, 4.0, 5.0);
#else
    float at[6] = float[6](pc[5].x, pc[5].y, pc[5].z, pc[5].w, pc[6].x, pc[6].y);
#endif
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 6; ++k) sum += texture(s, t + at[k] * step) * w[k];
    return sum;
}

#if defined(ONE_DIRECTION)
void main() {
    vec2 step = pc[1].xy * pc[0].xy;
    vec2 t = PixelCentre(vTex0.xy);
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 12; ++k) sum += texture(s0, t + float(k) * step) * pc[2 + k / 4][k % 4];
    oC0 = sum;
}
#else
void main() {
    vec2 step = pc[1].xy * pc[0].xy;
    vec2 t = PixelCentre(vTex0.xy);
    vec4 a = Streak(s0, t, step);
    vec4 b = Streak(s1, t, step * vec2(-1.0, 1.0));
    vec4 c = Streak(s2, t, step * vec2(1.0, -1.0));
    vec4 d = Streak(s3, t, -step);
#if defined(FOUR_TARGETS)
    oC0 = a;
    oC1 = b;
    oC2 = c;
    oC3 = d;
#else
    oC0 = a + b + c + d;
#endif
}
#endif

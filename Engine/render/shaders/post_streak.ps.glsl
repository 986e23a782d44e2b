// Light streaks in the four diagonal directions at once, one into each target (oC0-oC3): 12 taps from
// the texel centre along (+x, +y), (-x, +y), (+x, -y) and (-x, -y) times c1.xy texels, weights in
// c2-c4, direction k read from sampler k (the first pass binds the same bloom level to all four).
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;

vec4 Streak(sampler2D s, vec2 t, vec2 step) {
    float w[12] = float[12](pc[2].x, pc[2].y, pc[2].z, pc[2].w, pc[3].x, pc[3].y, pc[3].z, pc[3].w, pc[4].x, pc[4].y,
                            pc[4].z, pc[4].w);
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 12; ++k) sum += texture(s, t + float(k) * step) * w[k];
    return sum;
}

void main() {
    vec2 step = pc[1].xy * pc[0].xy;
    vec2 t = PixelCentre(vTex0.xy);
    oC0 = Streak(s0, t, step);
    oC1 = Streak(s1, t, step * vec2(-1.0, 1.0));
    oC2 = Streak(s2, t, step * vec2(1.0, -1.0));
    oC3 = Streak(s3, t, -step);
}

// Exposure adaptation on 1x1 targets: the measured luminance (s0) pulls the previous adapted value
// (s1, log2 in x) towards it at a rate set by the frame time (c0).
// MEASURE: s0 is the first, largest luminance target (c1 = (1/W, 1/H, W, H)) and the measure is made
// here: its mean, read in bilinear taps that each take the mean of a 2 x 2 block, the value the steps
// down by four to one texel would have left. Each of those steps is a pass of its own, and the
// software renderer's threads meet after every pass: one tiny pass costs more than the whole
// measure read at once.
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;

float MeasuredLuminance() {
#if defined(MEASURE)
    // A bound from a register: the loops stay loops (unrolled they would be a thousand reads long).
    ivec2 n = max(ivec2(pc[1].zw) / 2, ivec2(1));
    float sum = 0.0;
    for (int j = 0; j < n.y; ++j) {
        float row = 0.0;
        for (int i = 0; i < n.x; ++i) row += texture(s0, (2.0 * vec2(i, j) + 1.0) * pc[1].xy).r;
        sum += row;
    }
    return sum / float(n.x * n.y);
#else
    return texture(s0, vec2(0.5)).r;
#endif
}

void main() {
    float lum = MeasuredLuminance();
    vec4 prev = texture(s1, vec2(0.5));
    float n = exp2(8.0 * lum - 8.0);
    float p = exp2(prev.x);
    float x = log2(max(n + (p - n) * exp2(-2.73697 * pc[0].x), 1e-30));
    oC0 = vec4(x, prev.y, 0.0, 1.0);
}

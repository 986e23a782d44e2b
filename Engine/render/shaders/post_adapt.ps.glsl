// Exposure adaptation on 1x1 targets: the measured luminance (s0) pulls the previous adapted value
// (s1, log2 in x) towards it at a rate set by the frame time (c0).
// MEASURE: the measure is made here, the mean of s0's alpha over the texels c1 = (left, top, width,
// height): the smallest bloom level's part of its packed target, whose texels are exact means of the
// log luminance the bright pass left in level 1. A pass of its own for each step of the measure would
// cost the software renderer more than these few reads.
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;

float MeasuredLuminance() {
#if defined(MEASURE)
    ivec2 at = ivec2(pc[1].xy), n = ivec2(pc[1].zw);
    float sum = 0.0;
    for (int j = 0; j < n.y; ++j)
        for (int i = 0; i < n.x; ++i) sum += texelFetch(s0, at + ivec2(i, j), 0).a;
    return sum / float(max(n.x * n.y, 1));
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

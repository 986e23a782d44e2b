// Exposure adaptation on 1x1 targets: the measured luminance (s0) pulls the previous adapted value
// (s1, log2 in x) towards it at a rate set by the frame time (c0).
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;

void main() {
    float lum = texture(s0, vec2(0.5)).r;
    vec4 prev = texture(s1, vec2(0.5));
    float n = exp2(8.0 * lum - 8.0);
    float p = exp2(prev.x);
    float x = log2(max(n + (p - n) * exp2(-2.73697 * pc[0].x), 1e-30));
    oC0 = vec4(x, prev.y, 0.0, 1.0);
}

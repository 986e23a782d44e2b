// Luminance reduction: the mean of four bilinear taps, reading alpha (FROM_ALPHA: the first step
// from the bloom level) or red (the steps between luminance textures). c0 = (1/W, 1/H, W, H).
in vec4 vTex0;
uniform sampler2D s0;

float Tap(vec2 o) {
#if defined(FROM_ALPHA)
    return texture(s0, vTex0.xy + pc[0].xy + o).a;
#else
    return texture(s0, vTex0.xy + pc[0].xy + o).r;
#endif
}

void main() {
    vec2 t = 2.0 * pc[0].xy;
    float m = (Tap(vec2(0.0)) + Tap(vec2(t.x, 0.0)) + Tap(vec2(0.0, t.y)) + Tap(t)) * 0.25;
    oC0 = vec4(m);
}

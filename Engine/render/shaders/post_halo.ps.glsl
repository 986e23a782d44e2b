// Halo: the mean of 16 taps on a ring; c1-c8 hold two offsets each.
in vec4 vTex0;
uniform sampler2D s0;

void main() {
    vec2 t = PixelCentre(vTex0.xy);
    vec4 sum = vec4(0.0);
    for (int i = 1; i <= 8; ++i) sum += texture(s0, t + pc[i].xy) + texture(s0, t + pc[i].zw);
    oC0 = sum * (1.0 / 16.0);
}

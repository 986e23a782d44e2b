// Light streaks: 12 taps along dir (c1) from the texel centre, weights in c2-c4.
in vec4 vTex0;
uniform sampler2D s0;

void main() {
    float w[12] = float[12](pc[2].x, pc[2].y, pc[2].z, pc[2].w, pc[3].x, pc[3].y, pc[3].z, pc[3].w, pc[4].x, pc[4].y,
                            pc[4].z, pc[4].w);
    vec2 step = pc[1].xy * pc[0].xy;
    vec2 t = PixelCentre(vTex0.xy);
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 12; ++k) sum += texture(s0, t + float(k) * step) * w[k];
    oC0 = sum;
}

// Separable Gaussian: 15 taps along dir (c1) at texel centres, weights w0..w7 in c2, c3; the target
// has the source's size, so the pixel's centre is its texel's centre.
in vec4 vTex0;
uniform sampler2D s0;

void main() {
    float w[8] = float[8](pc[2].x, pc[2].y, pc[2].z, pc[2].w, pc[3].x, pc[3].y, pc[3].z, pc[3].w);
    vec2 step = pc[1].xy * pc[0].xy;
    vec2 t = PixelCentre(vTex0.xy);
    vec4 sum = vec4(0.0);
    for (int k = -7; k <= 7; ++k) sum += texture(s0, t + float(k) * step) * w[abs(k)];
    oC0 = sum;
}

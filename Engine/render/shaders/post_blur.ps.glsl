// Separable Gaussian of 13 texels along dir (c1), read in 7 bilinear taps: the centre texel with
// weight c2.x, and on each side the texel pairs (1, 2), (3, 4), (5, 6) as one tap between them
// (weights c2.yzw at offsets c3.yzw). The sampler filters linearly; the target has the source's size,
// so the pixel's centre is its texel's centre. FIVE_TAPS: 9 texels, the pair (5, 6) left out, for the
// narrow kernel whose far texels weigh nothing to see.
in vec4 vTex0;
uniform sampler2D s0;

void main() {
    vec2 step = pc[1].xy * pc[0].xy;
    vec2 t = PixelCentre(vTex0.xy);
    vec4 sum = texture(s0, t) * pc[2].x;
    sum += (texture(s0, t + pc[3].y * step) + texture(s0, t - pc[3].y * step)) * pc[2].y;
    sum += (texture(s0, t + pc[3].z * step) + texture(s0, t - pc[3].z * step)) * pc[2].z;
#if !defined(FIVE_TAPS)
    sum += (texture(s0, t + pc[3].w * step) + texture(s0, t - pc[3].w * step)) * pc[2].w;
#endif
    oC0 = sum;
}

// Separable Gaussian of 13 texels along dir (c1), read in 7 bilinear taps: the centre texel with
// weight c2.x, and on each side the texel pairs (1, 2), (3, 4), (5, 6) as one tap between them
// (weights c2.yzw at offsets c3.yzw). The sampler filters linearly; the target has the source's size,
// so the pixel's centre is its texel's centre. FIVE_TAPS: 9 texels, the pair (5, 6) left out, for the
// narrow kernel whose far texels weigh nothing to see.
// PACKED: the small levels 4-6 across and down at once, 7 x 7 taps each weighing the product of
// its two weights (a bilinear tap between four texels reads the four at once): there the pass
// itself, not its pixels, is the cost. All three in one pass over their row of the packed targets
// (vTex0 in its texels, c0 = (1/W, 1/H, W, H), each level's (width, height, left, top) in c9-c11),
// each tap clamped to the centres of its level's edge texels, which reads what the sampler's clamp
// would of a texture of its own; the row's texels that belong to no level stay black.
// TWO_KERNELS: two blurs of one size in one pass, along the same dir: the narrow kernel (five taps,
// c2 and c3) of s0 into the first target and the wide one (seven taps, c4 and c5) of s1 into the
// second. FROM_ABOVE: both of one picture whose texels are read from the level above it (s0, twice
// the size; c0 = (1/W, 1/H, W, H) of this level), each the mean of its 2 x 2 texels there, one
// bilinear tap at their centre: the thirteen texels each weighted as the pairs' taps weigh them
// (both kernels read the same texels), each clamped to the picture's edge texels as its own sampler
// would.
// FIFTEEN_TAPS: the texel and seven each side along dir, read by point at their centres, weights
// c2-c3 (the centre's first, then the k-th neighbours').
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;

vec4 FiveTaps(sampler2D s, vec2 t, vec2 step, vec4 w, vec4 o) {
    vec4 sum = texture(s, t) * w.x;
    sum += (texture(s, t + o.y * step) + texture(s, t - o.y * step)) * w.y;
    sum += (texture(s, t + o.z * step) + texture(s, t - o.z * step)) * w.z;
    return sum;
}

vec4 SevenTaps(sampler2D s, vec2 t, vec2 step, vec4 w, vec4 o) {
    return FiveTaps(s, t, step, w, o) + (texture(s, t + o.w * step) + texture(s, t - o.w * step)) * w.w;
}

#if defined(FROM_ABOVE)
// This level's texel k steps along dir (c1) from p (in its texels), clamped to its edge texels: the
// mean of its four texels in the level above.
vec4 Texel(vec2 p, float k) {
    vec2 x = clamp(p + k * pc[1].xy, vec2(0.5), pc[0].zw - vec2(0.5));
    return textureLod(s0, x * pc[0].xy, 0.0);
}
#endif

void main() {
    vec2 t = PixelCentre(vTex0.xy);
#if defined(PACKED)
    float w[7] = float[7](pc[2].w, pc[2].z, pc[2].y, pc[2].x, pc[2].y, pc[2].z, pc[2].w);
    float o[7] = float[7](-pc[3].w, -pc[3].z, -pc[3].y, 0.0, pc[3].y, pc[3].z, pc[3].w);
    vec4 r = t.x < pc[10].z ? pc[9] : t.x < pc[11].z ? pc[10] : pc[11];
    vec2 local = t - r.zw, hi = r.xy - vec2(0.5);
    if (local.x >= r.x || local.y >= r.y) {
        oC0 = vec4(0.0);
        return;
    }
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 7; ++j) {
        vec4 row = vec4(0.0);
        float y = clamp(local.y + o[j], 0.5, hi.y);
        for (int i = 0; i < 7; ++i)
            row += textureLod(s0, (r.zw + vec2(clamp(local.x + o[i], 0.5, hi.x), y)) * pc[0].xy, 0.0) * w[i];
        sum += row * w[j];
    }
    oC0 = sum;
#elif defined(FROM_ABOVE)
    vec2 p = t * pc[0].zw;  // in this level's texels
    vec4 narrow = Texel(p, 0.0) * pc[2].x;
    vec4 wide = Texel(p, 0.0) * pc[4].x;
    for (int m = 0; m < 3; ++m) {
        float near = float(2 * m + 1);
        vec4 a = Texel(p, near) + Texel(p, -near);
        vec4 b = Texel(p, near + 1.0) + Texel(p, -near - 1.0);
        // a pair's tap at offset near + f reads its near texel by 1 - f and its far one by f
        float fn = clamp(pc[3][m + 1] - near, 0.0, 1.0), fw = clamp(pc[5][m + 1] - near, 0.0, 1.0);
        narrow += pc[2][m + 1] * ((1.0 - fn) * a + fn * b);
        wide += pc[4][m + 1] * ((1.0 - fw) * a + fw * b);
    }
    oC0 = narrow;
    oC1 = wide;
#else
    vec2 step = pc[1].xy * pc[0].xy;
#if defined(TWO_KERNELS)
    oC0 = FiveTaps(s0, t, step, pc[2], pc[3]);
    oC1 = SevenTaps(s1, t, step, pc[4], pc[5]);
#elif defined(FIVE_TAPS)
    oC0 = FiveTaps(s0, t, step, pc[2], pc[3]);
#elif defined(FIFTEEN_TAPS)
    float w[8] = float[8](pc[2].x, pc[2].y, pc[2].z, pc[2].w, pc[3].x, pc[3].y, pc[3].z, pc[3].w);
    vec4 sum = texture(s0, t) * w[0];
    for (int k = 1; k < 8; ++k) sum += (texture(s0, t + float(k) * step) + texture(s0, t - float(k) * step)) * w[k];
    oC0 = sum;
#else
    oC0 = SevenTaps(s0, t, step, pc[2], pc[3]);
#endif
#endif
}

// Bloom downsample: one bilinear tap at the centre of the target pixel (for a halving step the
// middle of a 2 x 2 block of source texels). With BRIGHT_PASS bloom level 1 straight from the scene:
// the mean of the four level-0 texels it stands for (a quarter of its texel either side of its centre),
// each the scene above 1.5 times the adapted luminance (vTex1.z, log2) with weak highlights greyed,
// and the scene's log luminance in alpha for the exposure measure. PixelCentre comes with the table's
// prefix. With MOTION_BLUR the scene is read with the motion blur's picture over it.
// PACKED: levels 3-6 at once from level 1 (s0, c0 = (1/W, 1/H, W, H)) into the packed target, whose
// texel this pixel is (vTex0 in the packed target's texels): level 3 above the top of level 4, the
// others in a row below it, each at (width, height, left, top) = c9, c10, c11. Each texel is the mean
// of the 2^k x 2^k level-1 texels it stands for, read by bilinear taps at the centres of their 2 x 2
// blocks. The row's texels that belong to no level stay black.
// ONE_TAP (with BRIGHT_PASS): level 0 from the scene, one tap at the pixel's centre.
in vec4 vTex0;
in vec4 vTex1;
uniform sampler2D s0;

const vec3 kLum = vec3(0.331, 0.464, 0.205);

#if defined(BRIGHT_PASS)
#if defined(MOTION_BLUR)
uniform sampler2D s1;
#endif
vec4 Bright(vec2 p, float a) {
    vec4 c = texture(s0, p);
#if defined(MOTION_BLUR)
    // The scene as the camera motion blur leaves it: its half-size picture (s1, c7 the scale from
    // the scene's texture coordinates to its) laid over the scene by its alpha.
    vec4 m = texture(s1, p * pc[7].xy);
    c.rgb = mix(c.rgb, m.rgb, m.a);
#endif
    float lum = max(dot(c.rgb, kLum), 1e-30);
    float alpha = clamp((log2(lum) + pc[20].y + 8.0) * 0.125, 0.0, 1.0);
    vec3 b = max(c.rgb - vec3(1.5 * a), vec3(0.0));
    float L = dot(b, kLum);
    return vec4(b + (vec3(L) - b) * exp2(-5.0 * L), alpha);
}
#endif

#if defined(PACKED)
void main() {
    vec2 p = PixelCentre(vTex0.xy);
    vec2 local = p;
    int n = 2;  // 2 x 2 blocks of level 1 a side
    if (p.y >= pc[9].w) {
        vec4 r = p.x < pc[10].z ? pc[9] : p.x < pc[11].z ? pc[10] : pc[11];
        n = p.x < pc[10].z ? 4 : p.x < pc[11].z ? 8 : 16;
        local = p - r.zw;
        if (local.x >= r.x || local.y >= r.y) {
            oC0 = vec4(0.0);
            return;
        }
    }
    vec2 first = floor(local) * float(2 * n) + vec2(1.0);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) sum += textureLod(s0, (first + 2.0 * vec2(i, j)) * pc[0].xy, 0.0);
    oC0 = sum / float(n * n);
}
#else
void main() {
#if defined(BRIGHT_PASS) && defined(ONE_TAP)
    oC0 = Bright(PixelCentre(vTex0.xy), exp2(vTex1.z));
#elif defined(BRIGHT_PASS)
    vec2 t = PixelCentre(vTex0.xy);
    vec2 q = 0.25 * vec2(dFdx(vTex0.x), dFdy(vTex0.y));
    float a = exp2(vTex1.z);
    oC0 = 0.25 * (Bright(t - q, a) + Bright(t + vec2(q.x, -q.y), a) + Bright(t + vec2(-q.x, q.y), a) +
                  Bright(t + q, a));
#else
    oC0 = texture(s0, PixelCentre(vTex0.xy));
#endif
}
#endif

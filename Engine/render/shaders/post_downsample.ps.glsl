// Bloom downsample: one bilinear tap at the centre of the target pixel (for a halving step the
// middle of a 2 x 2 block of source texels). With BRIGHT_PASS bloom level 1 straight from the scene:
// the mean of the four level-0 texels it stands for (a quarter of its texel either side of its centre),
// each the scene above 1.5 times the adapted luminance (vTex1.z, log2) with weak highlights greyed,
// and the scene's log luminance in alpha for the exposure measure. PixelCentre comes with the table's
// prefix.
in vec4 vTex0;
in vec4 vTex1;
uniform sampler2D s0;

const vec3 kLum = vec3(0.331, 0.464, 0.205);

#if defined(BRIGHT_PASS)
vec4 Bright(vec2 p, float a) {
    vec4 c = texture(s0, p);
    float lum = max(dot(c.rgb, kLum), 1e-30);
    float alpha = clamp((log2(lum) + pc[20].y + 8.0) * 0.125, 0.0, 1.0);
    vec3 b = max(c.rgb - vec3(1.5 * a), vec3(0.0));
    float L = dot(b, kLum);
    return vec4(b + (vec3(L) - b) * exp2(-5.0 * L), alpha);
}
#endif

void main() {
#if defined(BRIGHT_PASS)
    vec2 t = PixelCentre(vTex0.xy);
    vec2 q = 0.25 * vec2(dFdx(vTex0.x), dFdy(vTex0.y));
    float a = exp2(vTex1.z);
    oC0 = 0.25 * (Bright(t - q, a) + Bright(t + vec2(q.x, -q.y), a) + Bright(t + vec2(-q.x, q.y), a) +
                  Bright(t + q, a));
#else
    oC0 = texture(s0, PixelCentre(vTex0.xy));
#endif
}

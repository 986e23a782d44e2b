// Bloom downsample: one bilinear tap at the centre of the target pixel (for a halving step the
// middle of a 2 x 2 block of source texels). With BRIGHT_PASS the first level: the scene above 1.5 times the adapted luminance, weak highlights greyed, and the scene's
// log luminance in alpha for the exposure measure. PixelCentre comes with the table's prefix.
in vec4 vTex0;
uniform sampler2D s0;
#if defined(BRIGHT_PASS)
uniform sampler2D s1;
#endif

const vec3 kLum = vec3(0.331, 0.464, 0.205);

void main() {
    vec4 c = texture(s0, PixelCentre(vTex0.xy));
#if defined(BRIGHT_PASS)
    float a = exp2(texture(s1, vec2(0.5)).x);
    float lum = max(dot(c.rgb, kLum), 1e-30);
    float alpha = clamp((log2(lum) + pc[20].y + 8.0) * 0.125, 0.0, 1.0);
    vec3 b = max(c.rgb - vec3(1.5 * a), vec3(0.0));
    float L = dot(b, kLum);
    oC0 = vec4(b + (vec3(L) - b) * exp2(-5.0 * L), alpha);
#else
    oC0 = c;
#endif
}

// The composite into the back buffer: scene plus glow, exposed by the adapted luminance, coloured by
// the screen mask, the optional tone curve, then the square-root output encoding.
// s0 scene, s1 colour mask, s4 the glow (streaks, flares and blooms, made by the flare pass); the
// factor of the adapted exposure (s2) comes from the vertex shader in vTex1.w.
// FULL_GLOW: the glow from its parts: the streaks combined with the blooms (s3, the square root of
// their sum), the flares (s4) and bloom level 0 (s5).
in vec4 vTex0;
in vec4 vTex1;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s4;
#if defined(MOTION_BLUR) || defined(FULL_GLOW)
uniform sampler2D s3;
#endif
#if defined(FULL_GLOW)
uniform sampler2D s5;
#endif

const vec3 kLum = vec3(0.331, 0.464, 0.205);

void main() {
    vec2 p = vTex0.xy;
    vec2 q = vTex0.zw;  // both pairs are centred on the pixels by the quad
#if defined(FULL_GLOW)
    vec3 streaks = 1.6 * texture(s3, q).rgb;
    vec3 glow = streaks * streaks + 0.25 * texture(s4, q).rgb + 0.66 * texture(s5, q).rgb;
#else
    vec3 glow = texture(s4, q).rgb;
#endif
    // p is a texel centre (the quad centres it) and s0 samples by point: the scene's own texel, which
    // the software renderer's sampler reads faster than a texelFetch.
    vec4 c = texture(s0, p);
#if defined(MOTION_BLUR)
    // The camera motion blur's last step: its half-size picture (s3) laid over the scene by its alpha,
    // here rather than by a pass that would draw it into the scene target first. c7 scales the
    // scene's texture coordinates to the half-size picture's.
    vec4 m = texture(s3, p * pc[7].xy);
    c.rgb = mix(c.rgb, m.rgb, m.a);
#endif
    c.rgb += glow * pc[21].x;
    c *= pc[20].x * vTex1.w;
#if defined(COLOUR_MASK)
    // The screen colour mask, blended in by the light parameters (ColBlend, c2.w). Without it (ColBlend
    // 0) the chain draws the variant without this block: a branch on a constant still costs the
    // software renderer the mask's read on every pixel.
    if (pc[2].w != 0.0) {
        float L = dot(c.rgb, kLum);
        vec4 mask = texture(s1, q);
        c.rgb += mask.a * pc[2].w * (mask.rgb * L - c.rgb);
    }
#endif
    if (pc[22].x > 0.0) c = vec4(1.0) - exp2(-pow(max(c, vec4(0.0)), vec4(pc[20].z)));
    c *= pc[21].w;
    oC0 = vec4(sqrt(max(c.rgb, vec3(0.0))), c.a);
}

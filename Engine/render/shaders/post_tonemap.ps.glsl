// The composite into the back buffer: scene plus glow, exposed by the adapted luminance, coloured by
// the screen mask, the optional tone curve, then the square-root output encoding.
// s0 scene, s1 colour mask, s2 adapted exposure, s4 the glow (streaks, flares and blooms, made by the
// flare pass).
in vec4 vTex0;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s4;

const vec3 kLum = vec3(0.331, 0.464, 0.205);

void main() {
    vec2 p = vTex0.xy;
    vec2 q = PixelCentre(vTex0.zw);  // p is centred by the quad itself
    vec3 glow = texture(s4, q).rgb;
    vec4 c = texture(s0, p);
    c.rgb += glow * pc[21].x;
    c *= pc[20].x / exp2(texture(s2, vec2(0.5)).x);
    // The screen colour mask only where the light parameters blend it in (ColBlend, c2.w).
    if (pc[2].w != 0.0) {
        float L = dot(c.rgb, kLum);
        vec4 mask = texture(s1, q);
        c.rgb += mask.a * pc[2].w * (mask.rgb * L - c.rgb);
    }
    if (pc[22].x > 0.0) c = vec4(1.0) - exp2(-pow(max(c, vec4(0.0)), vec4(pc[20].z)));
    c *= pc[21].w;
    oC0 = vec4(sqrt(max(c.rgb, vec3(0.0))), c.a);
}

// The 2D overlay: the vertex colour, times the texture (TEXTURED), with its alpha times the mask's
// alpha at the mask coordinates (MASKED).
in vec4 vColor0;
in vec4 vTex0;
#if defined(TEXTURED) || defined(MASKED)
uniform sampler2D s0;
#endif
#if defined(MASKED)
uniform sampler2D s1;
#endif

void main() {
    vec4 c = vColor0;
#if defined(TEXTURED) || defined(MASKED)
    c *= texture(s0, vTex0.xy);
#endif
#if defined(MASKED)
    c.a *= texture(s1, vTex0.zw).a;
#endif
    oC0 = c;
}

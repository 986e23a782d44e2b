// The pixel shaders of the race effects, one define each: PARTICLE (smoke, dust, fire and water
// quads, premultiplied output for ONE / INVSRCALPHA blending), GLOW (additive light halos), SKID
// (tyre tracks that receive shadows) and SPARK (point sprites). Shared registers: c16 light
// direction, c17 sun colour, c20 exposure, c29 fog colour, s7 the shadow map, b1 shadows on.
// DIRECT_OUT: the low-end renderer, the colour goes to the back buffer through DirectOut.
in vec4 vColor0;
in vec4 vColor1;
in vec4 vTex0;
in vec4 vTex1;
in vec4 vShadow;
in vec3 vNormal;
in vec3 vWorld;
in float vFog;

uniform sampler2D s0;

float ShadowTerm() {
#if defined(SHADOW) && !defined(NO_SHADOW_MAP)
    return CascadeShadow(vShadow.xyz);
#else
    return 1.0;
#endif
}

vec3 Out(vec3 c) {
#if defined(DIRECT_OUT)
    return DirectOut(c);
#else
    return c;
#endif
}

void main() {
#if defined(SPARK)
    vec4 t = texture(s0, gl_PointCoord);
    vec4 c = t * vColor0;
    c.rgb = Out(mix(c.rgb, pc[29].rgb, vFog));
    oC0 = c;
#elif defined(GLOW)
    vec4 t = texture(s0, vTex0.xy);
    vec3 tint = vColor0.rgb * vColor0.rgb;
    vec3 rgb = mix(tint * t.rgb, pc[29].rgb, vFog) * (1.0 - vFog);
    oC0 = vec4(Out(rgb), t.a * vColor0.a);
#elif defined(SKID)
    vec4 t = texture(s0, vTex0.xy);
    float shadow = ShadowTerm();
    vec3 rgb = vColor0.rgb * t.rgb * mix(0.6, 1.0, shadow);
    rgb = mix(rgb, pc[29].rgb, vFog);
    oC0 = vec4(Out(rgb), t.a * vColor0.a);
#else  // PARTICLE
    vec4 t = texture(s0, vTex0.xy);
    // Both colours arrive linear (the particle vertex shader raises them to 2.2).
    vec3 colour = vColor0.rgb;
    vec3 material = vColor1.rgb;
    vec3 n = length(vTex1.xyz) > 1e-6 ? normalize(vTex1.xyz) : vec3(0.0, 1.0, 0.0);
    float green = material.g;
    vec3 light = (0.5 + 0.5 * dot(n, pc[16].xyz)) * ShadowTerm() * (1.0 - green) * pc[17].rgb + vec3(green) +
                 vec3(0.1766, 0.2738, 0.368);
    vec3 rgb = light * t.rgb * colour;
    float coverage = t.a * vColor0.a * (1.0 - vFog);
    oC0 = vec4(Out(rgb) * coverage, coverage * material.r);
#endif
}

// The 3D pixel shaders of the tables: one source, each row picks its layers and lighting by
// defines (TEX0, LAYER2, LAYER3, DETAIL1, ENVMAP, LIGHT, BODY, SKY, SHADOW, FOG, DAMAGE). Shared registers:
// c10 and c11 the objects' sky light from the light table (c15.x how much of it a draw takes; a paint,
// c6.w 1, takes it whole; c15.y how much of the sun a model standing in the scenario's shadow loses),
// c16 light direction, c17 sun colour, c20 exposure, c21 bloom values (z: the sun's sharpness), c29 fog
// colour, c30 and c31 the sky colours, c32 and c33 a model's street-lamp light, c35-c47 and s7 the shadow
// cascades, s9 the environment cube, b1 whether shadows are on (NO_SHADOW_MAP: the variant for while they
// are off, which leaves the lookup out), NO_REFLECTION (the model variant for materials with a black
// reflection colour, c4, which leaves the cube lookup out), NO_CLOUDS (the sky without a cloud picture).
// DIRECT_OUT: the low-end renderer, the colour goes to the back buffer through DirectOut (prefixed by the
// shader tables).
in vec4 vColor0;
in vec4 vColor1;
in vec4 vTex0;
in vec4 vTex1;
in vec4 vShadow;
in vec3 vNormal;
in vec3 vWorld;
#if defined(LIGHT) && !defined(BODY)
in vec3 vAmbient;
#endif
#if defined(ENVMAP) && !defined(NO_REFLECTION)
in vec3 vEyeRay;
#endif
in float vFog;

#if defined(TEX0)
uniform sampler2D s0;
#endif
#if defined(DETAIL1)
uniform sampler2D s1;
#endif
#if defined(LAYER2)
uniform sampler2D s2;
#endif
#if defined(LAYER3)
uniform sampler2D s4;
#endif
#if defined(ENVMAP) && !defined(NO_REFLECTION)
uniform samplerCube s9;
#endif

float ShadowTerm() {
#if defined(SHADOW) && !defined(NO_SHADOW_MAP)
    return CascadeShadow(vShadow.xyz);
#else
    return 1.0;
#endif
}

void main() {
#if defined(BODY) || defined(SKY)
    // Model and sky vertices carry no colour: the material constants and the picture colour them (the
    // merged small objects' vertex colour is their ambient light, below).
    vec4 c = vec4(1.0);
#else
    vec4 c = vColor0;
#endif
#if defined(DAMAGE)
    // A body's damage layer: the scratch picture tinted by the dirt picture (half grey leaves it as it
    // is), over the body as far as it is worn there (the vertex's damage, the second coordinate pair)
    // or dirty all over (the model's dirt level, c0.x; c0.w the layer's strength).
    vec4 scratch = texture(s0, vTex0.xy);
    float cover = clamp(max(vTex0.z, 0.0) + pc[0].x, 0.0, 1.0);
    c = vec4(scratch.rgb * texture(s1, vTex0.xy).rgb * 2.0, scratch.a * cover * pc[0].w);
#else
#if defined(TEX0)
    c *= texture(s0, vTex0.xy);
#endif
#endif
#if defined(BODY)
    // c7.w 1: the merged small objects, whose vertices carry the scenario's ambient colour, with alpha 1
    // where an object is flagged opaque: such an object is solid whatever its picture's alpha.
    bool vertexLit = pc[7].w > 0.5;
    if (vertexLit) c.a = max(c.a, vColor0.a);
#endif
#if defined(LAYER2)
    // the second layer blends in by the vertex's second colour alpha (terrain layer weights)
    c.rgb = mix(c.rgb, texture(s2, vTex0.zw * max(pc[12].x, 1e-4)).rgb, vColor1.a);
#endif
#if defined(LAYER3)
    c.rgb = mix(c.rgb, texture(s4, vTex0.zw).rgb, vColor1.b);
#endif
#if defined(DETAIL1) && !defined(DAMAGE)
    c.rgb *= texture(s1, vTex0.zw).rgb * 2.0;
#endif
    float shadow = ShadowTerm();
#if defined(LIGHT)
    vec3 n = length(vNormal) > 1e-6 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    float nl = max(dot(n, pc[16].xyz), 0.0);
#if defined(BODY)
    // A paint (c6.w 1) is stored at 0.6 of its encoded colour, a metallic's base at 0.3: its colours
    // count at the paint's full strength.
    bool painted = pc[6].w > 0.75;
    float paint = painted ? 3.0758 : 1.0;
    vec3 diffuse = pc[0].rgb * paint * c.rgb;
    vec3 metal = pc[3].rgb * paint * c.rgb;
    shadow *= 1.0 - clamp(pc[15].y, 0.0, 1.0);
    // The sky's light on a paint: the object ambient colours, towards the horizon (c10) and overhead
    // (c11), by how far the surface faces up.
    vec3 ambient = vertexLit ? pow(max(vColor0.rgb, vec3(0.0)), vec3(2.2)) : pc[1].rgb;
    if (painted) ambient += mix(pc[10].rgb, pc[11].rgb, clamp(n.y, 0.0, 1.0));
    vec3 lit = diffuse * (ambient + pc[17].rgb * nl * shadow) + pc[2].rgb * pow(nl, max(pc[7].x, 1.0)) * shadow;
    // The second specular colour (c3, its broad lobe's power c7.z) is a metallic paint's own colour:
    // the flakes light up towards the sun and keep a shade of it away from it.
    lit += metal * (ambient + pc[17].rgb * pow(nl, max(pc[7].z, 1.0)) * shadow);
    // The sky's light on the other objects (c10 from the horizon, c11 from overhead, by how the surface
    // faces), as much of it as the draw takes (c15.x).
    lit += diffuse * mix(pc[10].rgb, pc[11].rgb, clamp(n.y * 0.5 + 0.5, 0.0, 1.0)) * pc[15].x;
    // The nearest street lamp (c32 its colour, c33 towards it, scaled by its strength).
    lit += (diffuse + metal) * pc[32].rgb * max(dot(n, pc[33].xyz), 0.0);
    c.rgb = lit;
    c.a *= pc[0].w;
#else
    c.rgb *= vAmbient + pc[17].rgb * nl * shadow;
#endif
#else
    c.rgb *= mix(0.6, 1.0, shadow);
#endif
#if defined(ENVMAP) && !defined(NO_REFLECTION)
    // The eye ray turned back by the surface: the cube around the car shows what a mirror there would.
    vec3 eye = length(vEyeRay) > 1e-6 ? normalize(vEyeRay) : vec3(0.0, 0.0, 1.0);
    vec3 surface = length(vNormal) > 1e-6 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    vec3 r = reflect(eye, surface);
#if defined(BODY)
    // Lacquer mirrors little face-on and much at a glancing view (c9: the grazing part, the face-on
    // part, the power of the turn between them), so a paint seen square keeps its own colour.
    float glance = clamp(1.0 + dot(eye, surface), 0.0, 1.0);
    float fresnel = pc[9].y + pc[9].x * pow(max(glance, 1e-6), pc[9].z);
    c.rgb += texture(s9, r).rgb * pc[4].rgb * fresnel;
#else
    c.rgb = mix(c.rgb, texture(s9, r).rgb, 0.25);
#endif
#endif
#if defined(SKY)
    // The dome is drawn around the eye, so its position is the view direction. From the horizon
    // colour (c30) up to the zenith colour (c31), the clouds over it where there are any (c0.w), all
    // at the sky's level (c0.xyz), and the sun's glow around its direction, as tight as "Sun" (c21.z).
    vec3 dir = length(vWorld) > 1e-6 ? normalize(vWorld) : vec3(0.0, 1.0, 0.0);
    vec3 sky = mix(pc[30].rgb, pc[31].rgb, clamp(dir.y, 0.0, 1.0));
#if defined(TEX0) && !defined(NO_CLOUDS)
    vec4 cloud = texture(s0, vTex0.xy);
    sky = mix(sky, cloud.rgb, cloud.a * pc[0].w);
#endif
    float sun = pow(max(dot(dir, pc[16].xyz), 0.0), max(pc[21].z, 1.0));
    c = vec4(sky * pc[0].xyz + pc[17].rgb * sun, 1.0);
#endif
#if defined(FOG)
    c.rgb = mix(c.rgb, pc[29].rgb, vFog);
#endif
#if defined(DIRECT_OUT)
    c.rgb = DirectOut(c.rgb);
#endif
    oC0 = c;
}
